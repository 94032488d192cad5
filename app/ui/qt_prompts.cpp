/*
 * Turns the shell's message-box, file, folder, text and credential requests into Qt dialogs. Each
 * public method hands its Here counterpart to OnGuiThread. That call runs directly on the GUI
 * thread, and from any other thread it blocks the caller until the dialog returns. Texts arrive in
 * Shift-JIS and are converted with FromSjis. Typed answers go back through TypedToSjis, and a
 * refusal there makes the dialog's loop show it again. Dialogs are parented to the active modal
 * widget if there is one, or else to the owner set on the object.
 */
#include "qt_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "sjis.h"

namespace {

const char kProduct[] = "Lorwen";

struct ButtonSet {
  unsigned type;
  QMessageBox::StandardButton buttons[3];
};
// Buttons are listed in the order shown, padded with NoButton. The default-button index counts
// into this order.
constexpr ButtonSet kButtonSets[] = {
    {MB_OK, {QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::NoButton}},
    {MB_OKCANCEL, {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::NoButton}},
    {MB_ABORTRETRYIGNORE, {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}},
    {MB_YESNOCANCEL, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}},
    {MB_YESNO, {QMessageBox::Yes, QMessageBox::No, QMessageBox::NoButton}},
    {MB_RETRYCANCEL, {QMessageBox::Retry, QMessageBox::Cancel, QMessageBox::NoButton}},
};

int AnswerOf(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // Any other button, which none of the sets contains, counts as Cancel.
    default: return IDCANCEL;
  }
}

QMessageBox::Icon IconOf(unsigned type) {
  // Only the icon bits are compared, so button and default flags in the same type do not affect
  // the icon.
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QString CaptionOf(const char* caption) {
  // A null or empty caption shows the product name instead.
  return caption != nullptr && *caption != '\0' ? FromSjis(caption) : QString::fromLatin1(kProduct);
}

// Strict conversion of typed text; on failure the user is told why.
bool TypedToSjis(QWidget* parent, const QString& typed, std::string* out) {
  QString bad;
  if (ToSjisStrict(typed, out, &bad)) return true;
  QMessageBox::warning(parent, QString::fromLatin1(kProduct), NotSjisMessage(bad));
  return false;
}

}  // namespace

QString BoxText(const char* sjis) {
  QString s = FromSjis(sjis != nullptr ? sjis : "");
  // "\r\n" must be replaced before lone "\r", or each pair would become two line breaks. For
  // example, "a\r\nb\rc" becomes "a\nb\nc".
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

QString QtFilterFromPipes(const QString& pipes) {
  const QStringList parts = pipes.split(QLatin1Char('|'));
  QStringList filters;
  // Entries are read as name/pattern pairs, and an odd trailing element is dropped. For example,
  // "CSV|*.csv;*.txt|すべて (*.*)|*.*||" gives "CSV (*.csv *.txt)", then the name with '(' kept as it
  // is, then stops at the empty name.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& name = parts[i];
    QString pattern = parts[i + 1];
    if (name.isEmpty()) break;
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << (name.contains(QLatin1Char('(')) ? name : name + QStringLiteral(" (") + pattern + QLatin1Char(')'));
  }
  return filters.join(QStringLiteral(";;"));
}

QtPrompts::QtPrompts(QObject* parent) : QObject(parent) {}

template <typename Fn>
int QtPrompts::OnGuiThread(Fn fn) {
  if (QThread::currentThread() == thread()) return fn();
  int result = IDCANCEL;
  // Capturing by reference is sound only because the blocking connection keeps this frame alive
  // until fn has run on the GUI thread.
  QMetaObject::invokeMethod(
      this, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
  return result;
}

QWidget* QtPrompts::Owner() const {
  // Preferring the active modal widget stacks a new box above a dialog that is already open,
  // instead of behind it.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return owner_.data();
}

int QtPrompts::MessageBox(const char* text, const char* caption, unsigned type) {
  return OnGuiThread([&] { return MessageBoxHere(text, caption, type); });
}

int QtPrompts::MessageBoxHere(const char* text, const char* caption, unsigned type) {
  QMessageBox box(IconOf(type), CaptionOf(caption), BoxText(text), QMessageBox::NoButton, Owner());
  // A type that no entry matches gets the first set, a lone OK.
  const ButtonSet* set = &kButtonSets[0];
  for (const ButtonSet& s : kButtonSets) {
    if (s.type == (type & MB_TYPEMASK)) set = &s;
  }
  QList<QMessageBox::StandardButton> order;
  for (QMessageBox::StandardButton b : set->buttons) {
    if (b == QMessageBox::NoButton) continue;
    box.addButton(b);
    order << b;
  }
  // MB_DEFBUTTON2 (0x100) shifted by 8 gives index 1. On MB_YESNO that makes No the default. An
  // index past the last button falls back to the first.
  const int def = static_cast<int>((type & MB_DEFMASK) >> 8);
  box.setDefaultButton(order.value(def < order.size() ? def : 0));
  // Escape answers Cancel if the box has it, then No, then the last button.
  if (order.contains(QMessageBox::Cancel)) {
    box.setEscapeButton(QMessageBox::Cancel);
  } else if (order.contains(QMessageBox::No)) {
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setEscapeButton(order.last());
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // With no button clicked, the answer is the last button. In every set of the table that is also
  // the escape button.
  if (clicked == nullptr) return AnswerOf(order.last());
  return AnswerOf(box.standardButton(clicked));
}

int QtPrompts::ChooseFile(FileChoice* choice) {
  return OnGuiThread([&] { return ChooseFileHere(choice); });
}

int QtPrompts::ChooseFileHere(FileChoice* choice) {
  QFileDialog dialog(Owner(), FromSjis(choice->title), FromSjis(choice->initialPath),
                     QtFilterFromPipes(FromSjis(choice->filter)));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(choice->save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile lets a save name a file that does not exist yet. Opening requires an existing file.
  dialog.setFileMode(choice->save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!choice->defaultExtension.empty()) dialog.setDefaultSuffix(FromSjis(choice->defaultExtension));
  // A name that fails conversion reopens the same dialog with its state kept. Rejecting, or
  // accepting with no selection, answers IDCANCEL.
  while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    std::string path;
    if (TypedToSjis(&dialog, dialog.selectedFiles().first(), &path)) {
      choice->path = path;
      return IDOK;
    }
  }
  return IDCANCEL;
}

int QtPrompts::PromptText(const char* text, const char* caption, bool secret, std::string* answer) {
  return OnGuiThread([&] { return PromptTextHere(text, caption, secret, answer); });
}

int QtPrompts::PromptTextHere(const char* text, const char* caption, bool secret,
                              std::string* answer) {
  QInputDialog dialog(Owner());
  dialog.setWindowTitle(CaptionOf(caption));
  dialog.setLabelText(BoxText(text));
  dialog.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
  // The current answer is shown as the starting text, so it can be kept or edited.
  dialog.setTextValue(FromSjis(*answer));
  while (dialog.exec() == QDialog::Accepted) {
    if (TypedToSjis(&dialog, dialog.textValue(), answer)) return IDOK;
  }
  return IDCANCEL;
}

int QtPrompts::ChooseFolder(const char* title, const std::string& initial, std::string* path) {
  return OnGuiThread([&] { return ChooseFolderHere(title, initial, path); });
}

int QtPrompts::ChooseFolderHere(const char* title, const std::string& initial, std::string* path) {
  QFileDialog dialog(Owner(), BoxText(title), FromSjis(initial));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Same loop as for files: a refused folder name shows the dialog again.
  while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    if (TypedToSjis(&dialog, dialog.selectedFiles().first(), path)) return IDOK;
  }
  return IDCANCEL;
}

int QtPrompts::PromptCredentials(const char* text, const char* caption, std::string* id,
                                 std::string* password) {
  return OnGuiThread([&] { return PromptCredentialsHere(text, caption, id, password); });
}

int QtPrompts::PromptCredentialsHere(const char* text, const char* caption, std::string* id,
                                     std::string* password) {
  // The dialog lives on the stack, and every widget below is its child, so all of them are freed
  // when this method returns.
  QDialog dialog(Owner());
  dialog.setObjectName(QStringLiteral("credentials"));
  dialog.setWindowTitle(CaptionOf(caption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(BoxText(text), &dialog));
  auto* form = new QFormLayout;
  auto* idEdit = new QLineEdit(FromSjis(*id), &dialog);
  idEdit->setObjectName(QStringLiteral("id"));
  auto* passEdit = new QLineEdit(&dialog);
  passEdit->setObjectName(QStringLiteral("password"));
  passEdit->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("ID"), idEdit);
  form->addRow(QStringLiteral("パスワード"), passEdit);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The lambda captures locals by reference. That is valid because exec below runs the whole
  // dialog inside this method.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // An empty ID is refused here and the window stays open for another try.
    if (idEdit->text().isEmpty()) {
      QMessageBox::warning(&dialog, QStringLiteral("ダイアルアップ"), QStringLiteral("IDが未入力です"));
      idEdit->setFocus();
      return;
    }
    std::string newId;
    std::string newPass;
    // Both fields convert into temporaries first, so id and password change only when both
    // convert.
    if (!TypedToSjis(&dialog, idEdit->text(), &newId)) return;
    if (!TypedToSjis(&dialog, passEdit->text(), &newPass)) return;
    *id = newId;
    *password = newPass;
    dialog.accept();
  });
  // Cancel or closing the window answers IDCANCEL and leaves id and password as they were.
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
