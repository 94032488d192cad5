// SettingsDialog: the environment's system options ("システム設定") on
// pages: sender, receiving, sending and its connection security, the
// refresh questions, the extra attributes, resending, dial-up.
//
// The dialog edits a copy of all 90 options; those it does not show are
// written back unchanged. Values are checked before anything is stored
// (addresses, ports 1-65535, a time zone of the form +HHMM, certificate
// fingerprints, an attribute type changed while customers hold values of
// it), and saving is refused while a send/receive cycle runs. An options
// file of the old layout (element 89 "89") is brought to the present one.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CDatabaseEdit;
class Prompts;
class RemoteAccess;
class SystemOption;
class QTabWidget;
class QCheckBox;
class QLineEdit;

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `comm_state` tells whether a cycle runs (0 idle); `db` (may be null)
  // answers whether customers hold values of an attribute; `remote` (may be
  // null) lists the dial-up profiles.
  SettingsDialog(SystemOption& options, Prompts& prompts, std::function<int()> comm_state,
                 QWidget* parent = nullptr, CDatabaseEdit* db = nullptr, RemoteAccess* remote = nullptr);

  // Checks and stores; 1 stored (the dialog closes), 0 refused or stopped
  // (told to the user), -1 the file could not be written.
  int Save();

  QTabWidget* Pages() const { return pages_; }
  // The widget that edits option `index` (null for an option not shown).
  QWidget* Field(int index) const;
  // The List-Unsubscribe group of the sender page (kept in KestrelT.ini,
  // not among the options); null when no environment is open.
  QCheckBox* UnsubscribeBox() const { return unsubscribe_; }
  QLineEdit* UnsubscribeUrl() const { return unsubscribe_url_; }
  // Sets / reads option `index` through its widget, as the user would: a
  // line or text edit gets the text, a check box "Y"/"N", a choice its
  // stored value, a number box the number.
  void SetField(int index, const QString& value);
  QString FieldValue(int index) const;

 private:
  void Bind(int index, QWidget* widget);
  QWidget* Page(const QString& title);
  bool Check();
  bool ConfirmTypeChanges();

  SystemOption& options_;
  Prompts& prompts_;
  std::function<int()> comm_state_;
  CDatabaseEdit* db_;
  std::vector<std::string> values_;
  std::map<int, QWidget*> fields_;
  std::map<int, QString> shown_passwords_;
  QTabWidget* pages_;
  QCheckBox* unsubscribe_ = nullptr;
  QLineEdit* unsubscribe_url_ = nullptr;
};
