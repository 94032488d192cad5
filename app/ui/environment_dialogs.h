// The dialogs that choose an environment: the start dialog shown when no
// recent environment opens, and the new-environment dialog.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QRadioButton;
class Prompts;
class EnvironmentSession;

// "Lorwenの起動環境の選択": create a new environment or choose an existing
// one.
class StartDialog : public QDialog {
  Q_OBJECT

 public:
  enum Choice { kNew = 1, kExisting = 2 };
  explicit StartDialog(QWidget* parent = nullptr);
  // After Accepted: kNew or kExisting.
  int Choice() const;

 private:
  QRadioButton* new_;
  QRadioButton* existing_;
};

// "新規環境作成": location and name, a folder chooser, a preview of what is
// made; OK runs the checks and questions of EnvironmentCreator and closes
// only when the environment was made.
class NewEnvironmentDialog : public QDialog {
  Q_OBJECT

 public:
  // `session`: the open environment, if any (never replaced).
  NewEnvironmentDialog(Prompts& prompts, const EnvironmentSession* session, QWidget* parent = nullptr);

  QLineEdit* LocationEdit() const { return location_; }
  QLineEdit* NameEdit() const { return name_; }
  // After Accepted: the new marker path (Shift-JIS).
  std::string MarkerPath() const { return marker_; }
  QString Preview() const;

 private:
  void Browse();
  void UpdatePreview();
  void TryCreate();

  Prompts& prompts_;
  const EnvironmentSession* session_;
  QLineEdit* location_;
  QLineEdit* name_;
  QLabel* preview_dir_;
  QLabel* preview_file_;
  std::string marker_;
};
