/*
 * Edits the system options in a tabbed dialog in which each widget is bound to one index of the
 * option vector. The constructor copies every option into values_, builds the pages through Bind,
 * fills each bound widget through SetField and then overlays the readable passwords of options 5,
 * 72 and 85. OK runs Save: it refuses while communication is busy, validates with Check, confirms
 * changes to extra-attribute types, converts every field to Shift-JIS, sends changed passwords
 * through SetPasswordOption, writes the options file and finally stores the List-Unsubscribe
 * settings in the environment's ini file. Options without a widget keep the values read at
 * construction.
 */
#include "settings_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "engine/list_unsubscribe.h"
#include "engine/remote_access.h"
#include "mail_editor.h"
#include "shell/environment_ini.h"
#include "shell/prompts.h"
#include "sjis.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"
#include "storage/text_checks.h"
#include "transport/transport_options.h"

namespace {

// Length of the option vector; values_ is resized to it, so indexes 0 to 89 always exist even when
// fewer were stored.
constexpr int kOptionCount = 90;
// Extra attribute k keeps its name in option kAttributeNames + k and its type in option
// kAttributeTypes + k, so kAttributeNames + kExtraAttributeNumber must not pass kAttributeTypes or
// the two ranges overlap.
constexpr int kAttributeNames = 14;
constexpr int kAttributeTypes = 34;
const QString kCaption = QStringLiteral("システム設定");

QComboBox* Choice(QWidget* parent, std::initializer_list<std::pair<const char*, const char*>> items) {
  auto* box = new QComboBox(parent);
  // First is the shown text, second the stored value; SetField looks an entry up by the stored
  // value and FieldValue returns it.
  for (const auto& item : items) box->addItem(QString::fromUtf8(item.first), QString::fromUtf8(item.second));
  return box;
}

QSpinBox* Number(QWidget* parent, int low, int high) {
  auto* box = new QSpinBox(parent);
  // QSpinBox clamps setValue into this range, so an out-of-range stored number is saved as the
  // nearest bound.
  box->setRange(low, high);
  return box;
}

QLineEdit* Password(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// "1" to "65535" without leading zeros or signs.
bool IsPort(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{0,4}$"));
  // The pattern admits up to five digits, so 65536 to 99999 are turned away by the toInt bound;
  // "0", "080" and "+25" fail the pattern.
  return re.match(text).hasMatch() && text.toInt() <= 65535;
}

// Empty (the system's zone) or +HHMM / -HHMM within -1200..+1400.
bool IsTimeZone(const QString& text) {
  if (text.isEmpty()) return true;
  // Minutes must be 00 to 59 and the hours value at most 14; e.g. "+0930" passes, "+1500" and
  // "+0960" fail.
  static const QRegularExpression re(QStringLiteral("^[+-]([0-9]{2})([0-5][0-9])$"));
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() && m.captured(1).toInt() <= 14;
}

// SHA-256 fingerprints, one per item ("AB:CD:..." or 64 hex digits), items
// separated by commas, semicolons or white space.
bool AreFingerprints(const QString& text, QString* bad) {
  // Empty text or text of separators only gives no items and passes. Colons are removed before the
  // test, so 32 colon-separated pairs make the required 64 digits. The first bad item goes to
  // *bad.
  const QStringList items = text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  for (const QString& item : items) {
    if (!hex.match(QString(item).remove(QLatin1Char(':'))).hasMatch()) {
      *bad = item;
      return false;
    }
  }
  return true;
}

}  // namespace

SettingsDialog::SettingsDialog(SystemOption& options, Prompts& prompts, std::function<int()> comm_state,
                               QWidget* parent, CDatabaseEdit* db, RemoteAccess* remote)
    : QDialog(parent),
      options_(options),
      prompts_(prompts),
      comm_state_(std::move(comm_state)),
      db_(db),
      pages_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("settingsDialog"));
  setWindowTitle(kCaption);
  // values_ keeps the stored options as Shift-JIS strings; Save builds on it, compares passwords
  // with it and ConfirmTypeChanges compares types with it.
  options_.GetSODataFromMemoryToAllData(values_);
  values_.resize(kOptionCount);
  if (values_[89] == "89") {
    // The old layout: elements 82-88 had other meanings.
    for (int i = 82; i <= 88; ++i) values_[static_cast<size_t>(i)].clear();
    // Once saved, the options no longer hold "89" in option 89, so the clearing happens only for
    // data in the old layout.
    values_[89] = "Y2";
  }

  {  // Sender
    QWidget* page = Page(QStringLiteral("送信者"));
    auto* form = new QFormLayout(page);
    Bind(0, new QLineEdit(page));
    Bind(82, new QLineEdit(page));
    Bind(67, new QCheckBox(QStringLiteral("開封確認を要求する"), page));
    Bind(81, new QCheckBox(QStringLiteral("新しいメールに署名を入れる"), page));
    Bind(80, new QPlainTextEdit(page));
    form->addRow(QStringLiteral("送信者メールアドレス"), Field(0));
    form->addRow(QStringLiteral("送信者名"), Field(82));
    form->addRow(QString(), Field(67));
    form->addRow(QString(), Field(81));
    form->addRow(QStringLiteral("署名"), Field(80));
    // Without an environment the List-Unsubscribe group is not built; Check and Save test
    // unsubscribe_url_ and unsubscribe_ for null before using them.
    if (const EnvManager* env = options_.GetEnvManager()) {
      // Kept in the environment's KestrelT.ini: the send run reads it there.
      EnvironmentIni ini(*env);
      auto* group = new QGroupBox(QStringLiteral("配信停止（List-Unsubscribe）"), page);
      auto* inner = new QFormLayout(group);
      unsubscribe_ = new QCheckBox(QStringLiteral("送信するメールに配信停止の案内を付ける"), group);
      unsubscribe_->setObjectName(QStringLiteral("listUnsubscribe"));
      unsubscribe_->setChecked(ini.LoadListUnsubscribe());
      unsubscribe_url_ = new QLineEdit(FromSjis(ini.LoadListUnsubscribeUrl()), group);
      unsubscribe_url_->setObjectName(QStringLiteral("listUnsubscribeUrl"));
      unsubscribe_url_->setPlaceholderText(QStringLiteral("https://example.jp/unsubscribe?t={TOKEN}"));
      auto* note = new QLabel(QStringLiteral("受信者が配信停止を選ぶと、受信拒否メールとして送信者メールアドレスに届きます。"
                                             "配信停止ページを使う場合はそのURLを入力してください"
                                             "（{TOKEN} はお客様ごとの識別子、{EMAIL} はメールアドレス）"),
                              group);
      note->setWordWrap(true);
      inner->addRow(unsubscribe_);
      inner->addRow(QStringLiteral("配信停止ページのURL"), unsubscribe_url_);
      inner->addRow(note);
      form->addRow(group);
    }
  }
  {  // Receiving
    QWidget* page = Page(QStringLiteral("受信"));
    auto* form = new QFormLayout(page);
    Bind(1, new QLineEdit(page));
    Bind(2, new QLineEdit(page));
    Bind(3, Choice(page, {{"POP3", "0"}, {"APOP", "1"}}));
    // A stored value not offered here is mapped by SetField's fallback for non-editable choices.
    Bind(86, Choice(page, {{"なし", ""}, {"STLS（ポート110）", "1"}, {"SSL/TLS（ポート995）", "2"}}));
    Bind(4, new QLineEdit(page));
    Bind(5, Password(page));
    Bind(6, new QCheckBox(QStringLiteral("パスワードを保存する"), page));
    Bind(7, new QCheckBox(QStringLiteral("処理した受信メールをサーバーから削除する"), page));
    form->addRow(QStringLiteral("受信サーバー（POP3）"), Field(1));
    form->addRow(QStringLiteral("ポート番号"), Field(2));
    form->addRow(QStringLiteral("受信方式"), Field(3));
    form->addRow(QStringLiteral("暗号化"), Field(86));
    form->addRow(QStringLiteral("アカウント"), Field(4));
    form->addRow(QStringLiteral("パスワード"), Field(5));
    form->addRow(QString(), Field(6));
    form->addRow(QString(), Field(7));
    // The note only describes where SetPasswordOption puts passwords; it does not change that.
    auto* where = new QLabel(PasswordsGoToKeyring()
                                 ? QStringLiteral("保存したパスワードは、デスクトップのキーリング（パスワードの保管庫）に保存されます")
                                 : QStringLiteral("保存したパスワードは、この環境の設定ファイルに本人だけが読める形で保存されます"),
                             page);
    where->setObjectName(QStringLiteral("passwordStorage"));
    where->setWordWrap(true);
    form->addRow(where);
  }
  {  // Sending
    QWidget* page = Page(QStringLiteral("送信"));
    auto* form = new QFormLayout(page);
    Bind(8, new QLineEdit(page));
    Bind(9, new QLineEdit(page));
    auto* zone = Choice(page, {{"システムの設定", ""}, {"+0900（日本）", "+0900"}, {"+0000（UTC）", "+0000"}});
    // Editable so any zone can be typed; FieldValue returns the typed text and Check tests it with
    // IsTimeZone.
    zone->setEditable(true);
    Bind(10, zone);
    Bind(83, Choice(page, {{"なし", ""}, {"STARTTLS（ポート587）", "1"}, {"SSL/TLS（ポート465）", "2"}}));
    Bind(84, new QLineEdit(page));
    Bind(85, Password(page));
    Bind(88, Choice(page, {{"自動", ""}, {"PLAIN", "PLAIN"}, {"LOGIN", "LOGIN"}, {"CRAM-MD5", "CRAM-MD5"}}));
    Bind(87, new QPlainTextEdit(page));
    form->addRow(QStringLiteral("送信サーバー（SMTP）"), Field(8));
    form->addRow(QStringLiteral("ポート番号"), Field(9));
    form->addRow(QStringLiteral("タイムゾーン"), Field(10));
    form->addRow(QStringLiteral("暗号化"), Field(83));
    form->addRow(QStringLiteral("認証ユーザー"), Field(84));
    form->addRow(QStringLiteral("認証パスワード"), Field(85));
    form->addRow(QStringLiteral("認証方式"), Field(88));
    form->addRow(QStringLiteral("信頼する証明書（SHA-256）"), Field(87));
  }
  {  // Refresh questions
    QWidget* page = Page(QStringLiteral("宛先の更新"));
    auto* box = new QVBoxLayout(page);
    Bind(11, new QCheckBox(QStringLiteral("メール編集時に確認せずに宛先を最新にする"), page));
    Bind(12, new QCheckBox(QStringLiteral("送信予約時に確認せずに宛先を最新にする"), page));
    Bind(13, new QCheckBox(QStringLiteral("アドレス帳を宛先に選んだときに確認せずに最新にする"), page));
    for (int i : {11, 12, 13}) box->addWidget(Field(i));
    box->addStretch();
  }
  {  // Extra attributes
    QWidget* page = Page(QStringLiteral("拡張属性"));
    auto* scroll = new QScrollArea(page);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    for (int k = 0; k < kExtraAttributeNumber; ++k) {
      Bind(kAttributeNames + k, new QLineEdit(inner));
      Bind(kAttributeTypes + k, Choice(inner, {{"文字列", "0"}, {"数値", "1"}, {"日付", "2"}}));
      // Labels count from 'A', e.g. k = 2 gives "拡張属性C".
      grid->addWidget(new QLabel(QStringLiteral("拡張属性%1").arg(QChar(u'A' + k)), inner), k, 0);
      grid->addWidget(Field(kAttributeNames + k), k, 1);
      grid->addWidget(Field(kAttributeTypes + k), k, 2);
    }
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    auto* box = new QVBoxLayout(page);
    box->addWidget(scroll);
  }
  {  // Resending
    QWidget* page = Page(QStringLiteral("再送"));
    auto* form = new QFormLayout(page);
    Bind(54, new QCheckBox(QStringLiteral("エラーメールを受信したら再送する"), page));
    Bind(65, Number(page, 0, 99));
    Bind(66, Number(page, 1, 99999));
    form->addRow(QString(), Field(54));
    form->addRow(QStringLiteral("最大再送回数"), Field(65));
    form->addRow(QStringLiteral("再送までの間隔（分）"), Field(66));
  }
  {  // Dial-up
    QWidget* page = Page(QStringLiteral("ダイヤルアップ"));
    auto* form = new QFormLayout(page);
    Bind(69, new QCheckBox(QStringLiteral("送信時に自動でダイヤルアップ接続する"), page));
    auto* entry = new QComboBox(page);
    entry->setEditable(true);
    std::vector<std::string> names;
    // Entries are listed only when a RemoteAccess is given and ListEntries returns 0; the box is
    // editable, so a stored name that is not listed still shows through setEditText.
    if (remote != nullptr && remote->ListEntries(&names) == 0) {
      for (const std::string& n : names) entry->addItem(FromSjis(n), FromSjis(n));
    }
    Bind(70, entry);
    Bind(71, new QLineEdit(page));
    Bind(72, Password(page));
    Bind(73, new QCheckBox(QStringLiteral("ユーザーIDとパスワードを保存する"), page));
    Bind(74, new QCheckBox(QStringLiteral("送信後に切断する"), page));
    Bind(75, new QCheckBox(QStringLiteral("接続を次の時間帯に限る"), page));
    // Hours 0 to 23 for the start and end of the time window, minutes 0 to 59 below.
    for (int i : {76, 78}) Bind(i, Number(page, 0, 23));
    for (int i : {77, 79}) Bind(i, Number(page, 0, 59));
    auto* window = new QHBoxLayout;
    window->addWidget(Field(76));
    window->addWidget(new QLabel(QStringLiteral("時"), page));
    window->addWidget(Field(77));
    window->addWidget(new QLabel(QStringLiteral("分 から"), page));
    window->addWidget(Field(78));
    window->addWidget(new QLabel(QStringLiteral("時"), page));
    window->addWidget(Field(79));
    window->addWidget(new QLabel(QStringLiteral("分 まで"), page));
    form->addRow(QString(), Field(69));
    form->addRow(QStringLiteral("接続先"), Field(70));
    form->addRow(QStringLiteral("ユーザーID"), Field(71));
    form->addRow(QStringLiteral("パスワード"), Field(72));
    form->addRow(QString(), Field(73));
    form->addRow(QString(), Field(74));
    form->addRow(QString(), Field(75));
    form->addRow(QStringLiteral("時間帯"), window);
  }

  // Runs after all pages exist, so every bound index has its widget.
  for (const auto& f : fields_) SetField(f.first, FromSjis(values_[static_cast<size_t>(f.first)]));
  // A password kept in the keyring shows as itself, not as its reference.
  for (int index : {5, 72, 85}) {
    std::string password;
    // A result of 0 means a readable password was obtained; keeping it in shown_passwords_ lets
    // Save tell an unchanged password from a new one.
    if (GetPasswordOption(options_, index, password) == 0) {
      shown_passwords_[index] = FromSjis(password);
      SetField(index, shown_passwords_[index]);
    }
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // The result of Save is ignored here; the dialog closes only through the accept() inside Save.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Save(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addWidget(buttons);
  resize(560, 480);
}

QWidget* SettingsDialog::Page(const QString& title) {
  auto* page = new QWidget(pages_);
  pages_->addTab(page, title);
  return page;
}

void SettingsDialog::Bind(int index, QWidget* widget) {
  // The name "option<n>" lets tests reach a widget by option index; binding the same index again
  // replaces the earlier widget in fields_.
  widget->setObjectName(QStringLiteral("option%1").arg(index));
  fields_[index] = widget;
}

QWidget* SettingsDialog::Field(int index) const {
  auto it = fields_.find(index);
  // Null for an unbound index; SetField then does nothing and FieldValue returns an empty string,
  // since every qobject_cast of null fails.
  return it == fields_.end() ? nullptr : it->second;
}

void SettingsDialog::SetField(int index, const QString& value) {
  QWidget* w = Field(index);
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    line->setText(value);
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
    // Stored text uses CRLF; FieldValue turns LF back into CRLF, so the round trip keeps the
    // stored form.
    text->setPlainText(QString(value).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
    // Only "Y" checks the box; FieldValue writes "Y" or "N", so an empty stored value is saved as
    // "N".
    check->setChecked(value == QStringLiteral("Y"));
  } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    spin->setValue(value.toInt());
  } else if (auto* box = qobject_cast<QComboBox*>(w)) {
    const int found = box->findData(value);
    if (found >= 0) {
      box->setCurrentIndex(found);
    } else if (box->isEditable()) {
      // An editable box keeps an unknown stored value as typed text.
      box->setEditText(value);
    } else {
      // A stored value the page does not offer (IMAP, "0" for none): the
      // first choice that means the same, else the first.
      box->setCurrentIndex(value == QStringLiteral("0") ? box->findData(QString()) : 0);
      if (box->currentIndex() < 0) box->setCurrentIndex(0);
    }
  }
}

QString SettingsDialog::FieldValue(int index) const {
  QWidget* w = Field(index);
  // Surrounding white space is dropped from every line edit, passwords included.
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text().trimmed();
  if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
    return text->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  }
  if (auto* check = qobject_cast<QCheckBox*>(w)) return check->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
  if (auto* spin = qobject_cast<QSpinBox*>(w)) return QString::number(spin->value());
  if (auto* box = qobject_cast<QComboBox*>(w)) {
    // An editable choice holds what was typed unless it is an entry's text.
    if (box->isEditable() && box->currentText() != box->itemText(box->currentIndex())) {
      return box->currentText().trimmed();
    }
    // An index of -1 means no entry is selected, so the typed text is used.
    return box->currentIndex() >= 0 ? box->currentData().toString() : box->currentText().trimmed();
  }
  return QString();
}

bool SettingsDialog::Check() {
  // Shows the page holding the field, focuses the field, warns and returns false, so Check stops
  // at the first problem.
  auto refuse = [this](int index, const QString& text) {
    for (int p = 0; p < pages_->count(); ++p) {
      if (pages_->widget(p)->isAncestorOf(Field(index))) pages_->setCurrentIndex(p);
    }
    Field(index)->setFocus();
    TellUser(prompts_, text, kCaption, MB_OK | MB_ICONWARNING);
    return false;
  };
  const QString sender = FieldValue(0);
  // An empty sender address is allowed; any other must give 1 from MailAddressChecker.
  if (!sender.isEmpty() && MailAddressChecker(ToSjis(sender).c_str()) != 1) {
    return refuse(0, QStringLiteral("送信者メールアドレスが正しくありません\r\n%1").arg(sender));
  }
  // Both the receiving port (2) and the sending port (9) are required.
  for (int port : {2, 9}) {
    if (!IsPort(FieldValue(port))) {
      return refuse(port, QStringLiteral("ポート番号は1から65535の数字で入力してください"));
    }
  }
  if (!IsTimeZone(FieldValue(10))) {
    return refuse(10, QStringLiteral("タイムゾーンは +0900 のように、符号と4桁の数字（時分）で入力してください"));
  }
  QString bad;
  if (!AreFingerprints(FieldValue(87), &bad)) {
    return refuse(87, QStringLiteral("証明書のフィンガープリントが正しくありません\r\n%1").arg(bad));
  }
  // Every extra attribute needs a name, including ones that are not used.
  for (int k = 0; k < kExtraAttributeNumber; ++k) {
    if (FieldValue(kAttributeNames + k).isEmpty()) {
      return refuse(kAttributeNames + k, QStringLiteral("拡張属性%1の名前を入力してください").arg(QChar(u'A' + k)));
    }
  }
  if (unsubscribe_url_ != nullptr) {
    const QString url = unsubscribe_url_->text().trimmed();
    std::string text = ToSjis(url);
    // A character Shift-JIS cannot hold must not pass as an ASCII "?".
    if (std::any_of(url.begin(), url.end(), [](QChar ch) { return ch.unicode() >= 0x80; })) text += '\x80';
    std::string why;
    if (CheckUnsubscribeUrlTemplate(text, &why) != 0) {
      // The unsubscribe URL sits on the first page, the sender page, which is selected directly
      // here.
      pages_->setCurrentIndex(0);
      unsubscribe_url_->setFocus();
      TellUser(prompts_, FromSjis(why), kCaption, MB_OK | MB_ICONWARNING);
      return false;
    }
  }
  // Automatic dial-up needs a chosen entry; without it the setting is refused.
  if (FieldValue(69) == QStringLiteral("Y") && FieldValue(70).isEmpty()) {
    return refuse(70, QStringLiteral("自動でダイヤルアップ接続するときは接続先を選んでください"));
  }
  return true;
}

bool SettingsDialog::ConfirmTypeChanges() {
  // Without a database there are no stored values to warn about.
  if (db_ == nullptr) return true;
  QStringList held;
  for (int k = 0; k < kExtraAttributeNumber; ++k) {
    // Only attributes whose type field differs from the stored type are examined; one non-empty
    // value among the distinct values of database element 28 + k is enough to list the attribute
    // under its stored name.
    if (FieldValue(kAttributeTypes + k) == FromSjis(values_[static_cast<size_t>(kAttributeTypes + k)])) continue;
    std::vector<std::string> distinct;
    db_->GetDBElementGroupBy(28 + k, distinct, 1);
    for (const std::string& v : distinct) {
      if (!v.empty()) {
        held << FromSjis(values_[static_cast<size_t>(kAttributeNames + k)]);
        break;
      }
    }
  }
  if (held.isEmpty()) return true;
  // The default button is the second one (No); only IDYES lets Save go on.
  return TellUser(prompts_,
                  QStringLiteral("次の拡張属性には値を持つ個人情報があります\r\n・%1\r\n"
                                 "データ型を変更すると、新しい型に合わない値は検索や抽出で正しく扱われません\r\n"
                                 "データ型を変更してよろしいですか？")
                      .arg(held.join(QStringLiteral("\r\n・"))),
                  QStringLiteral("拡張属性のデータ型の変更"), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

int SettingsDialog::Save() {
  // A missing callback means no check; any non-zero state refuses the save and keeps the dialog
  // open.
  if (comm_state_ && comm_state_() != 0) {
    TellUser(prompts_, QStringLiteral("送受信中はシステム設定を保存できません\r\n送受信が終わってから保存してください"),
             kCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  // A return of 0 means nothing was written and the dialog stays open.
  if (!Check() || !ConfirmTypeChanges()) return 0;
  // Starts from the stored values, so options without a widget are written back unchanged.
  std::vector<std::string> values = values_;
  for (const auto& f : fields_) {
    std::string sjis;
    QString bad;
    // A single field that Shift-JIS cannot hold stops the save before anything is written.
    if (!ToSjisStrict(FieldValue(f.first), &sjis, &bad)) {
      TellUser(prompts_, NotSjisMessage(bad), kCaption, MB_OK | MB_ICONWARNING);
      return 0;
    }
    values[static_cast<size_t>(f.first)] = sjis;
  }
  // An unchanged password keeps its stored form (a keyring reference stays
  // one); a changed one goes where SetPasswordOption keeps passwords here
  // (the keyring when there is one, else the owner-only options file).
  std::vector<std::pair<int, std::string>> changed_passwords;
  for (int index : {5, 72, 85}) {
    auto shown = shown_passwords_.find(index);
    // Example: stored form R, shown "abc". Leaving "abc" keeps R. Typing "xyz" queues (5, "xyz")
    // and puts R back into values, so the plain text does not pass through
    // SetSODataFromAllDataToMemory and only SetPasswordOption writes it.
    if (shown != shown_passwords_.end() && FieldValue(index) == shown->second) {
      values[static_cast<size_t>(index)] = values_[static_cast<size_t>(index)];
    } else if (values[static_cast<size_t>(index)] != values_[static_cast<size_t>(index)]) {
      changed_passwords.emplace_back(index, values[static_cast<size_t>(index)]);
      values[static_cast<size_t>(index)] = values_[static_cast<size_t>(index)];
    }
  }
  // A password is kept only when the user asked to save it.
  if (values[6] != "Y") {
    changed_passwords.erase(std::remove_if(changed_passwords.begin(), changed_passwords.end(),
                                           [](const std::pair<int, std::string>& c) { return c.first == 5; }),
                            changed_passwords.end());
    changed_passwords.emplace_back(5, std::string());
  }
  const EnvManager* env = options_.GetEnvManager();
  // The environment root and name joined together scope the stored passwords; without an
  // environment the scope is empty.
  const std::string scope = env != nullptr ? env->GetEnvRoot() + env->GetEnvName() : std::string();
  bool stored = options_.SetSODataFromAllDataToMemory(values) == 0;
  for (const auto& c : changed_passwords) {
    // stored stays true only while every step succeeds; after the first failure && skips the
    // remaining SetPasswordOption calls.
    stored = stored && SetPasswordOption(options_, c.first, c.second, scope) >= 0;
  }
  if (!stored || options_.WriteSODataFromMemoryToFile() != 0) {
    prompts_.MessageBox(options_.GetErrMsg().GetLastMsg(), ToSjis(kCaption).c_str(), MB_OK | MB_ICONSTOP);
    options_.GetSODataFromFileToMemory();  // nothing half-applied stays in memory
    // The dialog stays open after the error, so the user can correct the values and save again.
    return -1;
  }
  // Read back from memory so values_ matches what the options now hold, in whatever form
  // SetPasswordOption left the passwords, and a later Save compares against that.
  options_.GetSODataFromMemoryToAllData(values);
  values_ = values;
  // Runs after the options file is written, so a failure here returns -1 with the system options
  // already saved; SaveListUnsubscribe must return 1.
  if (unsubscribe_ != nullptr && env != nullptr &&
      EnvironmentIni(*env).SaveListUnsubscribe(unsubscribe_->isChecked(),
                                               ToSjis(unsubscribe_url_->text().trimmed())) != 1) {
    TellUser(prompts_, QStringLiteral("配信停止の設定を保存できませんでした\r\n環境のフォルダに書き込めるか確認してください"),
             kCaption, MB_OK | MB_ICONSTOP);
    return -1;
  }
  // Reached only when every step succeeded; the dialog closes and Save returns 1.
  accept();
  return 1;
}
