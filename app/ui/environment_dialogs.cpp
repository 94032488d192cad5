/*
 * Builds the two dialogs that pick an environment at start-up. StartDialog only offers a choice
 * between creating a new environment and opening an existing one, with creating preselected; the
 * caller reads Choice after the dialog is accepted. NewEnvironmentDialog collects a location and a
 * name and keeps a live preview of the directory and .env file they produce. On OK it passes both,
 * converted to Shift-JIS, to EnvironmentCreator, and only a confirmed creation stores the marker
 * path and closes the dialog.
 */
#include "environment_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/environment_creator.h"
#include "shell/prompts.h"
#include "sjis.h"

StartDialog::StartDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("startDialog"));
  setWindowTitle(QStringLiteral("Lorwenの起動環境の選択"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Lorwenの起動時に使用するデフォルトの環境が見つかりませんでした。"
                                         "どのような環境でLorwenを起動しますか？"),
                          this);
  text->setWordWrap(true);
  layout->addWidget(text);
  new_ = new QRadioButton(QStringLiteral("新しく環境を作成して起動する"), this);
  existing_ = new QRadioButton(QStringLiteral("既存の環境を選択して起動する"), this);
  new_->setChecked(true);
  layout->addWidget(new_);
  layout->addWidget(existing_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

// Reads the radio buttons directly, so a cancelled dialog still reports whichever button was
// checked.
int StartDialog::Choice() const { return existing_->isChecked() ? kExisting : kNew; }

NewEnvironmentDialog::NewEnvironmentDialog(Prompts& prompts, const EnvironmentSession* session,
                                           QWidget* parent)
    : QDialog(parent), prompts_(prompts), session_(session) {
  setObjectName(QStringLiteral("newEnvironment"));
  setWindowTitle(QStringLiteral("新規環境作成"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // The field starts from the creator's default location, converted from Shift-JIS.
  location_ = new QLineEdit(FromSjis(EnvironmentCreator::DefaultLocation()), this);
  location_->setObjectName(QStringLiteral("location"));
  auto* browse = new QPushButton(QStringLiteral("参照"), this);
  auto* locationRow = new QHBoxLayout;
  locationRow->addWidget(location_, 1);
  locationRow->addWidget(browse);
  form->addRow(QStringLiteral("環境の場所"), locationRow);
  form->addRow(QString(), new QLabel(QStringLiteral("例) /home/user/MyDM"), this));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("name"));
  form->addRow(QStringLiteral("環境の名称"), name_);
  form->addRow(QString(), new QLabel(QStringLiteral("例) 自宅用"), this));
  layout->addLayout(form);
  preview_dir_ = new QLabel(this);
  preview_file_ = new QLabel(this);
  preview_dir_->setObjectName(QStringLiteral("previewDirectory"));
  preview_file_->setObjectName(QStringLiteral("previewFile"));
  layout->addWidget(preview_dir_);
  layout->addWidget(preview_file_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // OK goes to TryCreate rather than accept, so a failed check or a declined question keeps the
  // dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &NewEnvironmentDialog::TryCreate);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(browse, &QPushButton::clicked, this, &NewEnvironmentDialog::Browse);
  connect(location_, &QLineEdit::textChanged, this, &NewEnvironmentDialog::UpdatePreview);
  connect(name_, &QLineEdit::textChanged, this, &NewEnvironmentDialog::UpdatePreview);
  setMinimumWidth(520);
  // Run once here so the preview is filled before the user types anything.
  UpdatePreview();
}

QString NewEnvironmentDialog::Preview() const {
  return preview_dir_->text() + QLatin1Char('\n') + preview_file_->text();
}

void NewEnvironmentDialog::UpdatePreview() {
  QString location = location_->text();
  while (location.endsWith(QLatin1Char('/')) && location.size() > 1) location.chop(1);
  const QString name = name_->text();
  preview_dir_->setText(QStringLiteral("作成されるディレクトリ： %1/%2/").arg(location, name));
  preview_file_->setText(QStringLiteral("作成される環境ファイル： %1/%2.env").arg(location, name));
}

void NewEnvironmentDialog::Browse() {
  std::string location;
  // The current text, in Shift-JIS, is where the folder chooser starts.
  ToSjisStrict(location_->text(), &location);
  std::string chosen;
  if (prompts_.ChooseFolder(ToSjis(QStringLiteral("ディレクトリを選択してください")).c_str(), location,
                            &chosen) == IDOK) {
    // Only IDOK replaces the location; cancelling the chooser leaves the field as it was.
    location_->setText(FromSjis(chosen));
  }
}

void NewEnvironmentDialog::TryCreate() {
  std::string location;
  std::string name;
  QString bad;
  // The location is checked before the name; the first field that fails to convert gets the focus,
  // and nothing is created.
  for (auto [edit, out] : {std::pair{location_, &location}, std::pair{name_, &name}}) {
    if (!ToSjisStrict(edit->text(), out, &bad)) {
      prompts_.MessageBox(ToSjis(NotSjisMessage(bad)).c_str(),
                          ToSjis(QStringLiteral("環境作成エラー")).c_str(), MB_OK | MB_ICONSTOP);
      edit->setFocus();
      return;
    }
  }
  EnvironmentCreator creator(prompts_, session_);
  std::string marker;
  // Only a result of 1 counts as success; any other result leaves the dialog open with marker_
  // unchanged.
  if (creator.Confirm(name, location, &marker) == 1) {
    marker_ = marker;
    accept();
  }
}
