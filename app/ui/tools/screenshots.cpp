// kestrel-screenshots DIR: renders every window and box of the desktop with
// realistic Japanese data to PNG files in DIR. Run under Xvfb with the
// Japanese font (scripts/screenshots) so the pictures are what a user sees.
// Exits non-zero when a window cannot be rendered.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "address_book.h"
#include "app_setup.h"
#include "condition_editor.h"
#include "customers/database_edit.h"
#include "history_window.h"
#include "html_mail_editor.h"
#include "mail_editor.h"
#include "mailstore/history_list_viewer.h"
#include "reserve_dialog.h"
#include "settings_dialog.h"
#include "shell/address_list_service.h"
#include "shell/mail_save.h"
#include "storage/system_option.h"
#include "comm_net_window.h"
#include "customer_export_window.h"
#include "customer_form.h"
#include "customer_import_wizard.h"
#include "customer_list_window.h"
#include "customers/database_edit.h"
#include "environment_dialogs.h"
#include "mail_list_model.h"
#include "mailstore/mail_list_viewer.h"
#include "main_window.h"
#include "progress_window.h"
#include "qt_prompts.h"
#include "registration_window.h"
#include "shell/environment_creator.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "sjis.h"

namespace {

// Each window or box that could not be pictured adds one; main's exit code rests on it.
int failures = 0;
// Set in main before the first Save.
QDir out_dir;

// Shows the widget, runs ten rounds of events so layout and painting settle, and grabs its
// top-level window, so a child widget still yields the whole window. The picture goes to
// DIR/name.png and its path is printed; an empty grab or a failed write counts as a failure.
void Save(QWidget* w, const char* name) {
  w->show();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const QPixmap picture = w->window()->grab();
  const QString path = out_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  if (picture.isNull() || !picture.save(path)) {
    std::fprintf(stderr, "cannot render %s\n", name);
    ++failures;
  } else {
    std::printf("%s\n", path.toLocal8Bit().constData());
  }
}

// Shows a message box through the prompts and pictures it.
void SaveBox(QtPrompts& prompts, const QString& text, const QString& caption, unsigned type, const char* name) {
  // MessageBox below blocks in its own modal loop, so the picture is taken from a timer armed
  // first. After 100 ms, inside that loop, it finds the active QMessageBox, saves it and calls
  // done(0), which ends the loop and lets MessageBox return.
  QTimer::singleShot(100, [name] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Save(box, name);
      box->done(0);
    } else {
      std::fprintf(stderr, "no box for %s\n", name);
      ++failures;
    }
  });
  // The prompts take Shift-JIS text, as the library passes it.
  prompts.MessageBox(ToSjis(text).c_str(), ToSjis(caption).c_str(), type);
}

// Adds one entry to the mail list with dates relative to now: entry, renewal and address dates are
// `days` ago and the reservation two days after them. For days = 30 the entry is 30 days old and
// the reservation 28 days old; for days = 1 the reservation lies one day ahead.
void AddMail(MailListViewer* list, const char* title, const char* to, const char* state, int all, int errors,
             int opens, bool html, int days) {
  MailViewData m;
  m.mailId = list->GetNewMailID();
  m.title = ToSjis(QString::fromUtf8(title));
  m.address = ToSjis(QString::fromUtf8(to));
  m.state = state;
  m.entryDate = m.renewalDate = m.addressDate = DateTime::Now().AddDays(-days);
  m.reserveDate = DateTime::Now().AddDays(2 - days);
  m.sentAll = all;
  m.sentError = errors;
  m.sentOpen = opens;
  // The second flag character is Y for an HTML mail and N otherwise.
  m.flags = html ? "NY" : "NN";
  list->InsertMailListFromMailViewData(m, 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  InstallJapaneseTranslations(app);
  // The output folder is the first argument, else build/screenshots; mkpath(".") creates it and
  // any missing parents.
  out_dir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots"));
  out_dir.mkpath(QStringLiteral("."));
  // The sample environment lives here and is removed when main returns.
  QTemporaryDir scratch;
  QtPrompts prompts;

  // These two dialogs need no environment, so they are pictured before one exists.
  StartDialog start;
  Save(&start, "start-dialog");
  start.close();
  NewEnvironmentDialog create(prompts, nullptr);
  create.LocationEdit()->setText(QStringLiteral("/home/yamada/DM"));
  create.NameEdit()->setText(QStringLiteral("山田商店"));
  Save(&create, "new-environment");
  create.close();

  // A real environment is created and opened in the scratch folder; everything after needs the
  // session, so failing to open ends the run with 1.
  const std::string location = ToSjis(scratch.path());
  EnvironmentCreator::CreateEnvironment(ToSjis(QStringLiteral("山田商店")), location);
  ProgramIni ini(ToSjis(scratch.filePath(QStringLiteral("Kestrel.ini"))));
  EnvironmentSession session(prompts, ini);
  if (session.Open(EnvironmentCreator::MarkerPathFor(ToSjis(QStringLiteral("山田商店")), location), nullptr) != 1) {
    std::fprintf(stderr, "cannot open the sample environment\n");
    return 1;
  }
  MailListViewer* list = session.GetMailListViewer();
  AddMail(list, "新春セールのご案内", "全顧客", "C", 1240, 18, 402, true, 30);
  AddMail(list, "会員様限定　春の特別招待会", "会員（東京都）", "C", 386, 4, 151, false, 20);
  AddMail(list, "ゴールデンウィーク営業日のお知らせ", "全顧客", "E", 1251, 37, 220, false, 12);
  AddMail(list, "夏の新作入荷のお知らせ", "DM希望者", "W", 0, 0, 0, true, 2);
  AddMail(list, "お誕生日月の方へ特典クーポン", "誕生日（６月）", "R", 52, 3, 11, false, 5);
  AddMail(list, "秋の感謝祭（下書き）", "未定", "D", 0, 0, 0, false, 1);
  // The six sample mails are written to the list file before the main window attaches to the
  // environment.
  list->WriteAllMailListToFile();

  MainWindow window(session, prompts);
  // Boxes opened through the prompts get the main window as owner; the owner is cleared again
  // before the window is destroyed.
  prompts.SetOwner(&window);
  window.AttachEnvironment();
  window.resize(900, 420);
  // The model is refreshed after attaching, so the view shows the sample mails.
  window.Model()->Refresh();
  Save(&window, "main-window");
  // A second view of the same window is pictured, then the first view is restored.
  window.SetView(4);
  Save(&window, "main-window-report");
  window.SetView(0);

  CommNetWindow comm;
  // The window is fed the calls of a send cycle in progress: a phase, the mail, 517 of 1240
  // processed and a status line; OnCycleEnd after the picture ends the cycle.
  comm.Reset();
  comm.OnPhase(PHASE_SENDING);
  comm.OnMailId(4);
  comm.OnTotal(1240);
  comm.OnProcessed(517);
  comm.OnStatusText(QStringLiteral("hanako.sato@example.jp へ送信しています"));
  for (int c : {1, 1, 2, 3, 3, 3, 4, 4, 4, 4, 0}) comm.OnCategory(c);
  Save(&comm, "send-receive-window");
  comm.OnCycleEnd();
  comm.close();

  RegistrationConflict conflict;
  conflict.customer_id = 128;
  conflict.address = "taro@example.jp";
  conflict.heading = ToSjis(QStringLiteral("個人情報ID[128] に上書きします"));
  conflict.explanation = ToSjis(QStringLiteral(
      "[taro@example.jp]\r\nこのメールアドレスは、個人情報ID[128] に存在しています\r\n"
      "このソフトでは、同一環境で重複したメールアドレスの登録を許可していません\r\n"
      "ここでを上書きするか、個人情報一覧から編集をするか選んでください"));
  // Built from a filled conflict record, the window needs no session.
  ConflictWindow conflict_window(conflict, nullptr, nullptr);
  Save(&conflict_window, "conflict-window");
  conflict_window.close();

  // The registration queues work over the opened session's objects, with the real prompts.
  AutoRegistration queues(session.GetEnvManager(), session.GetSystemOption(), session.GetDatabaseEdit(), &prompts,
                          nullptr);
  RegistrationWindow registration(queues, session.GetDatabaseEdit(), nullptr, 3600000);
  Save(&registration, "registration-window");
  registration.close();

  RefusalOutcome refusal;
  refusal.text = "[ichiro@example.jp] [m.kato@example.ne.jp] ";
  RefusalWindow refusal_window(refusal, nullptr, 3600000);
  Save(&refusal_window, "refusal-window");
  refusal_window.close();

  ProgressWindow progress;
  progress.SetLine(0, ToSjis(QStringLiteral("しばらくお待ちください")));
  progress.SetLine(1, ToSjis(QStringLiteral("件数により時間がかかる場合があります")));
  progress.SetLine(2, ToSjis(QStringLiteral("個人情報を読み込んでいます")));
  Save(&progress, "progress-window");
  progress.close();

  // These boxes go through the real QtPrompts; the MB_ flags choose the buttons, the icon and the
  // default button as in the program.
  SaveBox(prompts, QStringLiteral("送信待ち状態のメールが存在します\n終了してよろしいですか？"),
          QStringLiteral("終了の確認"), MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2, "box-close-question");
  SaveBox(prompts, QStringLiteral("送信すべきメールが有りません"), QStringLiteral("手動送信"),
          MB_OK | MB_ICONINFORMATION, "box-nothing-to-send");
  SaveBox(prompts, QStringLiteral("ダイアルアップ接続をしてもいいですか？\r\n\r\nはい ： 接続し、送受信を行います\r\n"
                                  "いいえ ： 接続しないで送受信を行います\r\nキャンセル ： 接続せず、送受信をキャンセルします"),
          QStringLiteral("ダイアルアップ接続"), MB_YESNOCANCEL | MB_ICONQUESTION, "box-dial-question");
  SaveBox(prompts, QStringLiteral("現在【手動送受信中】です\r\n環境の新規作成はできません"),
          QStringLiteral("環境の新規作成はできません"), MB_OK | MB_ICONWARNING, "box-refused-during-cycle");

  // The mail windows, over sample customers, an address list and a sent mail.
  {
    // Questions of the sample set-up are answered silently with Yes.
    class SilentYes : public Prompts {
     public:
      // Boxes with only OK get IDOK and all others IDYES, so the sample set-up runs without
      // opening a real box.
      int MessageBox(const char*, const char*, unsigned type) override {
        return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDYES;
      }
    } yes;
    CDatabaseEdit* db = session.GetDatabaseEdit();
    const char* const people[][5] = {
        {"taro.yamada@example.jp", "山田", "太郎", "山田商事株式会社", "ゴールド"},
        {"hanako.sato@example.jp", "佐藤", "花子", "", "シルバー"},
        {"k.suzuki@docomo.ne.jp", "鈴木", "健一", "鈴木工務店", "ゴールド"},
        {"m.takahashi@example.ne.jp", "高橋", "美咲", "", "一般"},
    };
    std::vector<int> ids;
    for (const auto& p : people) {
      OneCustomer c;
      // The new customer gets its ID here; after SetOneCustomerInfo the ID is kept for the history
      // rows below.
      db->GetOneCustomerForNew(c, 1);
      c.data[0] = p[0];
      c.data[1] = ToSjis(QString::fromUtf8(p[1]));
      c.data[2] = ToSjis(QString::fromUtf8(p[2]));
      c.data[5] = ToSjis(QString::fromUtf8(p[3]));
      c.extra[0] = ToSjis(QString::fromUtf8(p[4]));
      db->SetOneCustomerInfo(c, 1);
      ids.push_back(c.id);
    }
    std::string rank = ToSjis(QStringLiteral("会員ランク"));
    session.GetSystemOption()->SetSODataToMemoryPinPoint(14, rank);
    MailContext ctx{session.GetEnvManager(), session.GetSystemOption(), db, list};
    // The values of the first condition are the ranks given to the sample people, so the list
    // matches those of them that also meet the second condition.
    std::vector<TabCondition> conditions(2);
    conditions[0].condition.element = 28;
    conditions[0].condition.values = {ToSjis(QStringLiteral("ゴールド")), ToSjis(QStringLiteral("シルバー"))};
    conditions[1].condition.element = 21;
    conditions[1].condition.values = {"Y"};
    std::string error;
    const int members = CreateAddressList(ctx, ToSjis(QStringLiteral("優良会員")), conditions, &error);
    int count = 0;
    RunExtraction(ctx, ECTYPE_EXTRACT, members, yes, &count);

    MailSaveRequest request;
    // Index 0 holds the normal mail and index 1 a shorter one; the <%...%> placeholders are left
    // as they are for the editor to show.
    request.draft.subjects[0] = ToSjis(QStringLiteral("<%名前(姓)%>様　夏の感謝セールのご案内"));
    request.draft.bodies[0] = ToSjis(QStringLiteral(
        "<%名前(姓)%> <%名前(名)%> 様\r\n\r\nいつも山田商店をご利用いただき、ありがとうございます。\r\n"
        "夏の感謝セールを7月20日より開催いたします。\r\n会員様には特別価格でご案内しております。\r\n\r\n--\r\n山田商店\r\n"));
    request.draft.subjects[1] = ToSjis(QStringLiteral("夏の感謝セール"));
    request.draft.bodies[1] = ToSjis(QStringLiteral("<%名前(姓)%>様\r\n7/20より感謝セール開催！\r\n山田商店"));
    request.draft.destination = ToSjis(QStringLiteral("優良会員"));
    request.address_list = members;
    int mail_id = -1;
    // mail_id is then used by the editor, the reserve dialog and the history.
    SaveMail(ctx, request, yes, &mail_id);

    MailEditor editor(ctx, session.GetEnvironmentIni(), yes, mail_id, -1, nullptr);
    Save(&editor, "mail-editor");
    // The second tab shows the draft at index 1, pictured as "mail-editor-imode".
    editor.Tabs()->setCurrentIndex(1);
    Save(&editor, "mail-editor-imode");
    editor.close();

    HtmlMailEditor html(ctx, yes, -1, -1, nullptr);
    html.SubjectEdit()->setText(QStringLiteral("<%名前(姓)%>様　新作のご紹介"));
    html.RichEdit()->setHtml(QStringLiteral(
        "<p>&lt;%名前(姓)%&gt;様</p><p style=\"font-size:18pt; color:#c00000\"><b>夏の新作が入荷しました</b></p>"
        "<p>詳しくは<a href=\"https://example.jp/new\">特設ページ</a>をご覧ください。</p>"));
    // Called after the rich text is set, so the plain part reflects it before the picture.
    html.PlainFromRich();
    html.DestinationBox()->setCurrentIndex(0);
    Save(&html, "html-mail-editor");
    html.close();

    ReserveDialog reserve(ctx, yes, mail_id, nullptr);
    Save(&reserve, "reserve-dialog");
    reserve.close();

    {
      // Each of the first four sample customers gets a row: states C, C, E, W, retry counts 0, 0,
      // 3, 1, only the first opened, sent a day ago three minutes apart. The list entry is then
      // set to match: 4 sent, 1 error (the E row), 1 opened.
      HistoryListViewer history(session.GetEnvManager(), session.GetSystemOption(), db, list, mail_id);
      history.GetHDataFromFileToMemory();
      const char* states[] = {"C", "C", "E", "W"};
      for (int k = 0; k < 4; ++k) {
        HistorySet h;
        h.customerId = ids[static_cast<size_t>(k)];
        h.state = states[k];
        h.retryNum = k == 2 ? 3 : (k == 3 ? 1 : 0);
        h.openFlag = k == 0 ? "Y" : "N";
        h.lastSendDate = DateTime::Now().AddDays(-1).AddMinutes(k * 3);
        history.SetHDataFromStructToMemory(h);
      }
      history.WriteHDataFromMemoryToFileCompel();
      list->CorrectMailListPinPoint("C", mail_id, MAILLIST_STATE);
      list->CorrectMailListPinPoint("4", mail_id, MAILLIST_SENTALL);
      list->CorrectMailListPinPoint("1", mail_id, MAILLIST_SENTERROR);
      list->CorrectMailListPinPoint("1", mail_id, MAILLIST_SENTOPEN);
    }
    HistoryWindow history(ctx, session.GetEnvironmentIni(), mail_id, nullptr);
    history.resize(900, 360);
    // Waits until Loaded() is true, at most 200 rounds of 10 ms, about two seconds, running events
    // in between; the picture is taken either way.
    for (int i = 0; i < 200 && !history.Loaded(); ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    Save(&history, "history-window");
    history.close();

    AddressBook book(ctx, session.GetEnvironmentIni(), yes, nullptr);
    book.SelectList(members);
    Save(&book, "address-book");
    book.close();

    std::vector<TabCondition> shown;
    // The conditions are read back from the stored list, so the editor shows what was saved, not
    // the local vector.
    ReadConditions(ctx, ECTYPE_EXTRACT, members, &shown, &error);
    ConditionEditor condition(ctx, yes, QStringLiteral("優良会員"), shown, nullptr);
    Save(&condition, "condition-editor");
    condition.close();

    SettingsDialog settings(*session.GetSystemOption(), yes, [] { return 0; }, nullptr, db, nullptr);
    settings.SetField(0, QStringLiteral("info@yamada-shoten.jp"));
    settings.SetField(82, QStringLiteral("山田商店"));
    settings.SetField(1, QStringLiteral("pop.yamada-shoten.jp"));
    settings.SetField(8, QStringLiteral("smtp.yamada-shoten.jp"));
    settings.SetField(9, QStringLiteral("587"));
    settings.SetField(83, QStringLiteral("1"));
    // One picture per page, named settings-1, settings-2 and so on.
    for (int page = 0; page < settings.Pages()->count(); ++page) {
      settings.Pages()->setCurrentIndex(page);
      const std::string name = "settings-" + std::to_string(page + 1);
      Save(&settings, name.c_str());
    }
    settings.close();

    const std::string subject_heading = ToSjis(QStringLiteral("通常メールのタイトルに\r\n"));
    const std::string body_heading = ToSjis(QStringLiteral("通常メールの本文に\r\n"));
    // The box text is built from the report of the characters found in the title and the body,
    // followed by the fixed question.
    SaveBox(prompts, FromSjis(SpecialCharacterReport(ToSjis(QStringLiteral("ｾｰﾙ")), ToSjis(QStringLiteral("①")),
                                                     subject_heading.c_str(), body_heading.c_str())) +
                         QStringLiteral("が含まれています\r\n送信することは可能ですが、受信する環境によっては\r\n"
                                        "文字化け等の不都合が生じる可能性があります\r\nこのまま保存を続行しますか？"),
            QStringLiteral("通常メールに特殊な文字が含まれています"), MB_YESNO | MB_ICONWARNING, "box-special-characters");
    SaveBox(prompts, QStringLiteral("通常メールの１行の長さが長すぎます\r\n自動改行しても良いですか？"),
            QStringLiteral("１行が長すぎます"), MB_YESNO | MB_ICONWARNING, "box-long-line");
    SaveBox(prompts, QStringLiteral("・i-mode\r\n以上の端末のメールで文字数が多くなっています\r\n"
                                    "受信環境によっては問題が生じる可能性があります\r\n継続してよろしいですか？"),
            QStringLiteral("文字数が多すぎます"), MB_YESNO | MB_ICONWARNING, "box-mobile-length");
    SaveBox(prompts, QStringLiteral("コピー元のメールの送信履歴を利用して、新しいメールの宛先を作成しますか？\r\n"
                                    "(コピー元のメールを送信した人だけに新しいメールを送ることが出来ます。)"),
            QStringLiteral("送信履歴を利用しますか？"), MB_YESNO | MB_ICONQUESTION, "box-copy-history");
  }
  // --- Customer windows ---
  {
    // Six more customers, filled through the element constants; the data array is indexed from 0,
    // hence each constant minus 1.
    CDatabaseEdit* db = session.GetDatabaseEdit();
    const char* const kPeople[][4] = {
        {"hanako.sato@example.jp", "佐藤", "花子", "東京都"},   {"taro.yamada@example.jp", "山田", "太郎", "大阪府"},
        {"m.kato@example.ne.jp", "加藤", "美咲", "北海道"},      {"ichiro@example.jp", "鈴木", "一郎", "福岡県"},
        {"k.takahashi@example.co.jp", "髙橋", "健", "愛知県"},  {"yui.ito@example.jp", "伊藤", "結衣", "京都府"},
    };
    int first = -1;
    for (const auto& p : kPeople) {
      OneCustomer c;
      InitOneCustomer(c);
      c.data[kElementEMail - 1] = p[0];
      c.data[kElementNameSei - 1] = ToSjis(QString::fromUtf8(p[1]));
      c.data[kElementNameMei - 1] = ToSjis(QString::fromUtf8(p[2]));
      c.data[kElementPrefecture - 1] = ToSjis(QString::fromUtf8(p[3]));
      c.data[kElementCompany - 1] = ToSjis(QStringLiteral("株式会社サンプル"));
      db->SetOneCustomerInfo(c, 0);
      // The first new customer is the one the form opens.
      if (first < 0) first = c.id;
    }
    // The customers are written to the file before the list window is built over the session.
    db->WriteFromMemoryToFile();
    CustomerListWindow customers(nullptr, session);
    Save(&customers, "customer-list");
    customers.close();
    CustomerForm form(nullptr, *db, session.GetEnvManager(), prompts, first);
    Save(&form, "customer-form");
    // The second page of the same form is pictured as "customer-form-address".
    form.Pages()->setCurrentIndex(1);
    Save(&form, "customer-form-address");
    form.close();
    CustomerExportModeDialog modes;
    Save(&modes, "customer-export-mode");
    modes.close();
    CustomerImportWizard wizard(nullptr, session);
    Save(&wizard, "customer-import-wizard");
    wizard.close();
    AddressBookImportDialog address_book(nullptr, session);
    Save(&address_book, "customer-address-book-import");
    address_book.close();
    SaveBox(prompts, QStringLiteral("今編集した個人情報データのメールアドレスは\r\n個人情報ID[2] に存在しています\r\n"
                                    "このソフトでは、同一環境で重複したメールアドレスの登録を許可していません\r\n"
                                    "このメールアドレスを使用したい場合は、個人情報ID[2]を編集してください"),
            QStringLiteral("同じ「メールアドレス」が存在しています"), MB_OK | MB_ICONSTOP, "box-customer-duplicate");
  }
  // --- end of the customer windows ---

  prompts.SetOwner(nullptr);
  // The main window is detached before the session closes the environment.
  window.DetachEnvironment();
  session.Close(false);
  // 0 only when no Save or SaveBox recorded a failure.
  return failures == 0 ? 0 : 1;
}
