// MailEditor: the text-mail editor ("テキストメール作成").
//
// Seven terminal tabs (the terminal types' display names), each with a
// subject and a body; the merge-field menu built from the library's table;
// the destination (an address list, or the recipients of the history of the
// mail this one was copied from); the reserved time; the editor's font from
// KestrelT.ini. Saving goes through the shell's SaveMail with every question
// of the text checks and the recipient setup; a body the checks wrapped comes
// back into the editor.
//
// While an editor is open on a mail the send run leaves that mail alone
// (MailsOpenInEditors feeds the cycle); a mail being sent ("A") opens
// read-only.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <vector>

#include "platform/date_time.h"
#include "shell/mail_recipients.h"

class EnvironmentIni;
class Prompts;
class QCloseEvent;
struct MailSaveRequest;
struct OneMail;
class QComboBox;
class QDateTime;
class QDateTimeEdit;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

// The IDs of the mails open in an editor now; any thread may ask.
std::vector<int> MailsOpenInEditors();

// Keeps a mail ID in MailsOpenInEditors while it lives (and follows a new
// mail to the ID its first save gave it).
class OpenMailMark {
 public:
  OpenMailMark() = default;
  ~OpenMailMark();
  OpenMailMark(const OpenMailMark&) = delete;
  OpenMailMark& operator=(const OpenMailMark&) = delete;
  void Set(int mail_id);

 private:
  int id_ = -1;
};

// The destination chooser shared by both editors: the kept destination
// (the mail's own, or the history of the copy source) followed by the
// address lists of the environment.
class DestinationChooser {
 public:
  DestinationChooser(QComboBox* box) : box_(box) {}
  // Fills the box; `kept` is shown first (nothing when empty).
  void Fill(MailContext& ctx, const QString& kept);
  // -1 for the kept destination, else the chosen address list's ID.
  int ChosenList() const;
  // The destination name as Shift-JIS.
  std::string Name() const;

 private:
  QComboBox* box_;
};

// What both editors share: the mail they are open on (hidden from the send
// run while it is open, read-only while it is being sent), the save through
// the shell, and the question before unsaved typing is closed away.
class MailEditorDialog : public QDialog {
  Q_OBJECT

 public:
  int MailId() const { return mail_id_; }
  bool ReadOnly() const { return read_only_; }
  // True while typing has not been saved.
  bool IsModified() const { return modified_; }
  // Closes unless unsaved typing is kept by the user's answer.
  void reject() override;
  // Puts the merge field of customer element `element` into the text being
  // written.
  virtual void InsertField(int element) = 0;

 Q_SIGNALS:
  void saved(int mail_id);

 protected:
  // `caption` is the window's title without a mail ID, and the caption of
  // the editor's questions. A copy (`copy_source` >= 0) starts as a new mail.
  MailEditorDialog(const MailContext& ctx, Prompts& prompts, int mail_id, int copy_source,
                   const QString& caption, QWidget* parent);
  ~MailEditorDialog() override;
  void closeEvent(QCloseEvent* event) override;

  // The merge-field button: `menu` gets one entry per row of the library's
  // table that has both a menu name and a field.
  QToolButton* MakeFieldButton(QMenu* menu);

  // Reads the stored mail the editor starts from (the copy source for a
  // copy); a failed read is told. False for a new mail (nothing to read;
  // *mail empty).
  bool ReadStartingMail(OneMail* mail);
  // A copy's destination by the user's answer: the source's history, or
  // none (an address list must be chosen).
  QString CopyDestination();
  // Takes the open mail (mail_id_ >= 0) into the editor: false when it is
  // being sent, and then the editor is read-only and the caller locks its
  // fields.
  bool TakeOpenMail();
  // Fills the shell's request from the destination and the reserved time
  // and saves through SaveMail; *id receives the mail's ID (-1 for none).
  // The caller hands both results to AfterSave.
  int SaveThroughShell(MailSaveRequest& request, const DestinationChooser& chooser,
                       const QDateTimeEdit* reserve, int* id);
  // Follows a save: a new mail's ID, and after a whole save the destination
  // as stored, nothing unsaved, and `saved`.
  void AfterSave(int id, int result, const std::string& destination, DestinationChooser& chooser);

  MailContext ctx_;
  Prompts& prompts_;
  int mail_id_;
  int copy_source_;
  bool read_only_ = false;
  bool modified_ = false;

 private:
  void ShowMailId();

  QString caption_;
  OpenMailMark mark_;
  bool discard_confirmed_ = false;
};

class MailEditor : public MailEditorDialog {
  Q_OBJECT

 public:
  // Opens mail `mail_id` (-1 a new mail). With `copy_source` >= 0 the editor
  // starts as a copy of that mail (its texts, a new ID on save) and asks
  // whether the source's send history gives the recipients.
  MailEditor(const MailContext& ctx, EnvironmentIni* ini, Prompts& prompts, int mail_id,
             int copy_source = -1, QWidget* parent = nullptr);
  ~MailEditor() override;

  // Saves through the shell; MAILSAVE_SAVED, _STOPPED or _FAILED.
  int Save();
  // Puts the merge field of customer element `element` at the cursor of the
  // subject or body that last had the focus.
  void InsertField(int element) override;
  // Asks for a font and stores it in KestrelT.ini.
  void ChooseFont();
  // Replaces the ordinary body (a file named on the command line).
  void SetNormalBody(const QString& text);

  QTabWidget* Tabs() const { return tabs_; }
  QLineEdit* SubjectEdit(int type) const { return subjects_[static_cast<size_t>(type)]; }
  QPlainTextEdit* BodyEdit(int type) const { return bodies_[static_cast<size_t>(type)]; }
  QComboBox* DestinationBox() const { return destination_; }
  QDateTimeEdit* ReserveEdit() const { return reserve_; }
  QMenu* FieldMenu() const { return field_menu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Load();
  void ApplyFont();

  EnvironmentIni* ini_;
  QTabWidget* tabs_;
  std::array<QLineEdit*, 7> subjects_{};
  std::array<QPlainTextEdit*, 7> bodies_{};
  QComboBox* destination_;
  DestinationChooser chooser_;
  QDateTimeEdit* reserve_;
  QMenu* field_menu_;
  QPushButton* save_button_;
  QWidget* last_text_ = nullptr;
};

// Editor text to Shift-JIS with CR LF line ends; false with a message shown
// when the text holds a character code page 932 cannot hold.
bool EditorTextToSjis(const QString& text, Prompts& prompts, std::string* out);
// Stored Shift-JIS text (CR LF) to editor text (LF).
QString SjisToEditorText(const std::string& sjis);
// DateTime <-> QDateTime (invalid stays invalid).
DateTime ToDateTime(const QDateTime& t);
QDateTime ToQDateTime(const DateTime& t);
// The question before an editor with unsaved typing closes (default No);
// true when it may close. `confirmed` remembers a Yes.
bool ConfirmDiscard(Prompts& prompts, const QString& caption, bool modified, bool* confirmed);
// Shows a message of the program's own (UTF-8) through the prompts.
int TellUser(Prompts& prompts, const QString& text, const QString& caption, unsigned type);
