/*
 * Holds what the text and HTML mail editors share, plus the text editor itself. OpenMailMark
 * objects keep a process-wide list of mail IDs open for editing, and one mutex guards that list.
 * MailEditorDialog reads the starting mail and opens it read-only when the mail is being sent. It
 * also asks before discarding unsaved edits and routes saves through the shell. DestinationChooser
 * fills the destination combo with a kept address followed by the address lists. MailEditor adds
 * one subject and body per term type, a stored font, and field insertion at the last focused text
 * field.
 */
#include "mail_editor.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QCloseEvent>
#include <QEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "mailstore/extract_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/one_mail_maker.h"
#include "mailstore/term_type.h"
#include "mime/mail_word_insert.h"
#include "shell/environment_ini.h"
#include "shell/mail_save.h"
#include "shell/mail_text_checks.h"
#include "shell/prompts.h"
#include "sjis.h"
#include "storage/system_option.h"

namespace {

// Guards the open-ID list for every reader and writer below.
std::mutex open_mutex;
std::vector<int>& OpenIds() {
  static std::vector<int> ids;
  return ids;
}

}  // namespace

// Returns a copy taken under the lock, so callers can iterate over it without holding the lock.
std::vector<int> MailsOpenInEditors() {
  std::lock_guard<std::mutex> lock(open_mutex);
  return OpenIds();
}

OpenMailMark::~OpenMailMark() { Set(-1); }

// Drops one occurrence of the previous ID before adding the new one, and Set(-1) only drops. Two
// marks set to the same ID each add their own entry.
void OpenMailMark::Set(int mail_id) {
  std::lock_guard<std::mutex> lock(open_mutex);
  auto& ids = OpenIds();
  if (id_ >= 0) {
    auto it = std::find(ids.begin(), ids.end(), id_);
    if (it != ids.end()) ids.erase(it);
  }
  id_ = mail_id;
  if (id_ >= 0) ids.push_back(id_);
}

int TellUser(Prompts& prompts, const QString& text, const QString& caption, unsigned type) {
  return prompts.MessageBox(ToSjis(text).c_str(), ToSjis(caption).c_str(), type);
}

// Line ends are normalised first: "a\r\nb\nc" becomes "a\r\nb\r\nc", and never "\r\r\n".
bool EditorTextToSjis(const QString& text, Prompts& prompts, std::string* out) {
  QString crlf = text;
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  QString bad;
  if (ToSjisStrict(crlf, out, &bad)) return true;
  prompts.MessageBox(ToSjis(NotSjisMessage(bad)).c_str(), UnencodableTextCaption(), MB_OK | MB_ICONWARNING);
  return false;
}

QString SjisToEditorText(const std::string& sjis) {
  QString text = FromSjis(sjis);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

bool ConfirmDiscard(Prompts& prompts, const QString& caption, bool modified, bool* confirmed) {
  // No question is asked when nothing changed, or once the user has already agreed. A "no" leaves
  // confirmed false, so the next attempt asks again.
  if (!modified || *confirmed) return true;
  *confirmed = TellUser(prompts, QStringLiteral("編集中のメールは保存されていません\r\n保存せずに閉じてもよろしいですか？"),
                        caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  return *confirmed;
}

DateTime ToDateTime(const QDateTime& t) {
  // An invalid time maps to a default DateTime and back to an invalid QDateTime, so an empty
  // reservation survives the round trip. Seconds are carried and milliseconds dropped.
  if (!t.isValid()) return DateTime();
  const QDate d = t.date();
  const QTime h = t.time();
  return DateTime(d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second());
}

QDateTime ToQDateTime(const DateTime& t) {
  if (!t.IsValid()) return QDateTime();
  return QDateTime(QDate(t.GetYear(), t.GetMonth(), t.GetDay()),
                   QTime(t.GetHour(), t.GetMinute(), t.GetSecond()));
}

void DestinationChooser::Fill(MailContext& ctx, const QString& kept) {
  box_->clear();
  // The kept address comes first, with data -1. Each list carries its ID as data and its bare name
  // under UserRole + 1.
  if (!kept.isEmpty()) box_->addItem(kept, -1);
  ExtractListViewer lists;
  // Without an environment, or when the viewer refuses it, only the kept address is offered.
  if (ctx.env == nullptr || lists.SetEnvManager(ctx.env) != 1) return;
  std::vector<ExtractViewData*> rows;
  lists.GetExtractList(rows);
  for (const ExtractViewData* row : rows) {
    box_->addItem(QStringLiteral("%1（アドレス帳 ID %2）").arg(FromSjis(row->extractName)).arg(row->extractId),
                  row->extractId);
    box_->setItemData(box_->count() - 1, FromSjis(row->extractName), Qt::UserRole + 1);
  }
  // With nothing kept, no entry is selected, so ChosenList gives -1 and Name gives an empty string
  // until the user picks one.
  if (kept.isEmpty()) box_->setCurrentIndex(-1);
}

int DestinationChooser::ChosenList() const {
  return box_->currentIndex() < 0 ? -1 : box_->currentData().toInt();
}

std::string DestinationChooser::Name() const {
  if (box_->currentIndex() < 0) return std::string();
  // The kept entry is returned by its shown text, and a list by its bare name rather than its
  // decorated label.
  if (ChosenList() < 0) return ToSjis(box_->currentText());
  return ToSjis(box_->currentData(Qt::UserRole + 1).toString());
}

MailEditorDialog::MailEditorDialog(const MailContext& ctx, Prompts& prompts, int mail_id,
                                   int copy_source, const QString& caption, QWidget* parent)
    : QDialog(parent),
      ctx_(ctx),
      prompts_(prompts),
      mail_id_(copy_source >= 0 ? -1 : mail_id),
      copy_source_(copy_source),
      caption_(caption) {
  setWindowTitle(caption_);
}

MailEditorDialog::~MailEditorDialog() = default;

void MailEditorDialog::reject() {
  // A read-only editor never asks, because its changes cannot be saved.
  if (!ConfirmDiscard(prompts_, caption_, modified_ && !read_only_, &discard_confirmed_)) return;
  QDialog::reject();
}

void MailEditorDialog::closeEvent(QCloseEvent* event) {
  if (!ConfirmDiscard(prompts_, caption_, modified_ && !read_only_, &discard_confirmed_)) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QToolButton* MailEditorDialog::MakeFieldButton(QMenu* menu) {
  // The table ends at the first row without a menu string. Rows with an empty menu or insert
  // string are skipped but keep their index, so e is always the table index that InsertField
  // receives.
  for (int e = 0; MailWordInsert::itsMailInsertDefinition[e].menuString != nullptr; ++e) {
    const WORD_INSERT_STRUCT& row = MailWordInsert::itsMailInsertDefinition[e];
    if (row.menuString[0] == '\0' || row.insertString == nullptr || row.insertString[0] == '\0') continue;
    menu->addAction(FromSjis(row.menuString), this, [this, e] { InsertField(e); });
  }
  auto* button = new QToolButton(this);
  button->setText(QStringLiteral("差し込み項目(&I)"));
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  return button;
}

void MailEditorDialog::ShowMailId() {
  setWindowTitle(QStringLiteral("%1 [メールID:%2]").arg(caption_).arg(mail_id_));
}

bool MailEditorDialog::ReadStartingMail(OneMail* mail) {
  OneMailMaker maker;
  maker.SetEnvManager(ctx_.env);
  maker.SetMailListViewer(ctx_.list);
  InitOneMail(*mail);
  // A copy reads its source mail. A read error is reported, and the mail keeps what InitOneMail
  // set. The return value only says whether there was a mail to read, not whether the read
  // succeeded.
  const int source = copy_source_ >= 0 ? copy_source_ : mail_id_;
  if (source >= 0 && (maker.SetMailID(source) != 0 || maker.GetOneMailData(*mail) != 0)) {
    prompts_.MessageBox(maker.GetErrMsg().GetLastMsg(), ToSjis(windowTitle()).c_str(), MB_OK | MB_ICONWARNING);
  }
  return source >= 0;
}

QString MailEditorDialog::CopyDestination() {
  std::string destination;
  AskUseCopyHistory(ctx_, copy_source_, prompts_, &destination);
  return FromSjis(destination);
}

bool MailEditorDialog::TakeOpenMail() {
  ShowMailId();
  // A mail being sent is opened read-only and is not marked open; otherwise the mark is registered
  // here.
  if (MailIsBeingSent(*ctx_.list, mail_id_)) {
    read_only_ = true;
    setWindowTitle(windowTitle() + QStringLiteral("（送信中のため読み取り専用）"));
    return false;
  }
  mark_.Set(mail_id_);
  return true;
}

int MailEditorDialog::SaveThroughShell(MailSaveRequest& request, const DestinationChooser& chooser,
                                       const QDateTimeEdit* reserve, int* id) {
  request.draft.destination = chooser.Name();
  request.mail_id = mail_id_;
  request.copy_source = copy_source_;
  request.address_list = chooser.ChosenList();
  request.reserve_date = ToDateTime(reserve->dateTime());
  *id = -1;
  return SaveMail(ctx_, request, prompts_, id);
}

void MailEditorDialog::AfterSave(int id, int result, const std::string& destination,
                             DestinationChooser& chooser) {
  // A failed save that returns no ID leaves the editor as it was.
  if (id < 0) return;
  mail_id_ = id;
  mark_.Set(id);
  ShowMailId();
  // A partial result still adopts the new ID and mark, so a later save updates that mail instead
  // of creating another one.
  if (result != MAILSAVE_SAVED) return;
  // The recipients are made now; a later save keeps them unless the user
  // chooses again.
  copy_source_ = -1;
  chooser.Fill(ctx_, FromSjis(destination));
  modified_ = false;
  Q_EMIT saved(id);
}

MailEditor::MailEditor(const MailContext& ctx, EnvironmentIni* ini, Prompts& prompts, int mail_id,
                       int copy_source, QWidget* parent)
    : MailEditorDialog(ctx, prompts, mail_id, copy_source, QStringLiteral("テキストメール作成"), parent),
      ini_(ini),
      tabs_(new QTabWidget(this)),
      destination_(new QComboBox(this)),
      chooser_(destination_),
      reserve_(new QDateTimeEdit(this)),
      field_menu_(new QMenu(this)) {
  setObjectName(QStringLiteral("mailEditor"));
  // One tab per term type, each with its own subject and body; the event filters let eventFilter
  // record which field had focus last.
  for (int type = 0; type < kTermTypeCount; ++type) {
    auto* page = new QWidget(tabs_);
    auto* form = new QFormLayout(page);
    subjects_[static_cast<size_t>(type)] = new QLineEdit(page);
    bodies_[static_cast<size_t>(type)] = new QPlainTextEdit(page);
    bodies_[static_cast<size_t>(type)]->setLineWrapMode(QPlainTextEdit::NoWrap);
    form->addRow(QStringLiteral("タイトル(&S)"), subjects_[static_cast<size_t>(type)]);
    form->addRow(QStringLiteral("本文(&B)"), bodies_[static_cast<size_t>(type)]);
    subjects_[static_cast<size_t>(type)]->installEventFilter(this);
    bodies_[static_cast<size_t>(type)]->installEventFilter(this);
    tabs_->addTab(page, FromSjis(TermTypeDisplayText(type)));
  }
  QToolButton* field_button = MakeFieldButton(field_menu_);
  auto* font_button = new QPushButton(QStringLiteral("フォント(&F)..."), this);
  connect(font_button, &QPushButton::clicked, this, &MailEditor::ChooseFont);
  save_button_ = new QPushButton(QStringLiteral("保存(&A)"), this);
  connect(save_button_, &QPushButton::clicked, this, [this] {
    if (Save() == MAILSAVE_SAVED) accept();
  });
  auto* close_button = new QPushButton(QStringLiteral("閉じる(&C)"), this);
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  reserve_->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
  reserve_->setCalendarPopup(true);

  auto* head = new QFormLayout;
  head->addRow(QStringLiteral("宛先(&D)"), destination_);
  head->addRow(QStringLiteral("送信予定日時(&R)"), reserve_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(field_button);
  buttons->addWidget(font_button);
  buttons->addStretch();
  buttons->addWidget(save_button_);
  buttons->addWidget(close_button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(tabs_, 1);
  layout->addLayout(buttons);
  resize(640, 520);
  ApplyFont();
  Load();
  // Typing from here on is unsaved until Save.
  for (int type = 0; type < kTermTypeCount; ++type) {
    connect(subjects_[type], &QLineEdit::textEdited, this, [this] { modified_ = true; });
    connect(bodies_[type], &QPlainTextEdit::textChanged, this, [this] { modified_ = true; });
  }
  connect(destination_, &QComboBox::currentIndexChanged, this, [this] { modified_ = true; });
}

MailEditor::~MailEditor() = default;

void MailEditor::Load() {
  OneMail mail;
  ReadStartingMail(&mail);
  for (int type = 0; type < kTermTypeCount; ++type) {
    // Missing subjects or bodies, as on a new mail, leave the fields empty.
    if (static_cast<size_t>(type) < mail.subjects.size()) subjects_[type]->setText(FromSjis(mail.subjects[type]));
    if (static_cast<size_t>(type) < mail.bodies.size()) bodies_[type]->setPlainText(SjisToEditorText(mail.bodies[type]));
  }
  QString kept = FromSjis(mail.address);
  if (copy_source_ >= 0) {
    // A copy starts on today's schedule, its recipients by the user's answer.
    InitOneMail(mail);
    kept = CopyDestination();
  } else if (mail_id_ < 0) {
    std::string use;
    std::string signature;
    // Only for a new mail: when option 81 reads "Y" and option 80 is non-empty, that text goes
    // into the first body after a line break.
    if (ctx_.options != nullptr && ctx_.options->GetSODataFromMemoryPinPoint(81, use) == 0 && use == "Y" &&
        ctx_.options->GetSODataFromMemoryPinPoint(80, signature) == 0 && !signature.empty()) {
      bodies_[0]->setPlainText(SjisToEditorText("\r\n" + signature));
    }
  }
  chooser_.Fill(ctx_, kept);
  reserve_->setDateTime(ToQDateTime(mail.reserveDate));
  if (mail_id_ >= 0 && !TakeOpenMail()) {
    for (int type = 0; type < kTermTypeCount; ++type) {
      subjects_[type]->setReadOnly(true);
      bodies_[type]->setReadOnly(true);
    }
    destination_->setEnabled(false);
    reserve_->setEnabled(false);
    save_button_->setEnabled(false);
  }
}

bool MailEditor::eventFilter(QObject* watched, QEvent* event) {
  // Only the subject and body fields are watched, so a button or the menu taking focus later does
  // not change the remembered field.
  if (event->type() == QEvent::FocusIn) last_text_ = qobject_cast<QWidget*>(watched);
  return QDialog::eventFilter(watched, event);
}

void MailEditor::InsertField(int element) {
  if (read_only_) return;
  const QString field = FromSjis(MailWordInsert::itsMailInsertDefinition[element].insertString);
  QWidget* target = last_text_;
  const int type = tabs_->currentIndex();
  // A field from another tab, or no field at all, falls back to the current tab's body.
  if (target != subjects_[type] && target != bodies_[type]) target = bodies_[type];
  if (auto* line = qobject_cast<QLineEdit*>(target)) {
    line->insert(field);
  } else if (auto* body = qobject_cast<QPlainTextEdit*>(target)) {
    body->insertPlainText(field);
  }
  target->setFocus();
}

void MailEditor::ApplyFont() {
  if (ini_ == nullptr) return;
  const EnvironmentIni::MailFont stored = ini_->LoadMailFont();
  QFont font(FromSjis(stored.face));
  // The stored height is in the negative pixel form of the font settings.
  font.setPixelSize(std::max(6, stored.height < 0 ? -stored.height : stored.height));
  // A weight of 700 or more counts as bold.
  font.setWeight(stored.weight >= 700 ? QFont::Bold : QFont::Normal);
  font.setItalic(stored.italic != 0);
  for (int type = 0; type < kTermTypeCount; ++type) {
    subjects_[type]->setFont(font);
    bodies_[type]->setFont(font);
  }
}

void MailEditor::ChooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, bodies_[0]->font(), this, QStringLiteral("フォントの選択"));
  if (!ok || ini_ == nullptr) return;
  EnvironmentIni::MailFont font;
  font.face = ToSjis(chosen.family());
  // Stored as a negative number to match ApplyFont. For example, a 12-point font without a pixel
  // size is saved as -16 (12 * 4 / 3).
  font.height = -(chosen.pixelSize() > 0 ? chosen.pixelSize() : chosen.pointSize() * 4 / 3);
  font.weight = chosen.bold() ? 700 : 400;
  font.italic = chosen.italic() ? 1 : 0;
  ini_->SaveMailFont(font);
  // Reapplied from the ini, so the font shown is the font stored.
  ApplyFont();
}

void MailEditor::SetNormalBody(const QString& text) { bodies_[0]->setPlainText(text); }

int MailEditor::Save() {
  if (read_only_) return MAILSAVE_STOPPED;
  MailSaveRequest request;
  for (int type = 0; type < kTermTypeCount; ++type) {
    // The subject is one line; a pasted line break would break the header.
    QString subject = subjects_[type]->text();
    subject.remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!EditorTextToSjis(subject, prompts_, &request.draft.subjects[type]) ||
        !EditorTextToSjis(bodies_[type]->toPlainText(), prompts_, &request.draft.bodies[type])) {
      // Brings the tab of the first field that cannot be converted to the front.
      tabs_->setCurrentIndex(type);
      return MAILSAVE_STOPPED;
    }
  }
  int id = -1;
  const int result = SaveThroughShell(request, chooser_, reserve_, &id);
  // A wrapped body is what was stored (or what the user agreed to).
  const QString body = SjisToEditorText(request.draft.bodies[0]);
  if (body != bodies_[0]->toPlainText()) bodies_[0]->setPlainText(body);
  AfterSave(id, result, request.draft.destination, chooser_);
  return result;
}
