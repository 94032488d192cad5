/*
 * Builds the window that picks an export mode, the file's encoding and the formula-prefix option,
 * then runs the customer export with them. RunExportCommand shows CustomerExportModeDialog
 * modally. It reads Mode() and Options() only after the dialog was accepted and hands them to
 * RunCustomerExport behind the progress window. While a send/receive cycle runs, it skips the
 * window and exports directly.
 */
#include "customer_export_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "customer_progress.h"
#include "shell/progress_sink.h"
#include "shell/customer_export.h"
#include "shell/prompts.h"

CustomerExportModeDialog::CustomerExportModeDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("エクスポート方法の選択"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("エクスポート対象のデータ種類を選択し、ボタンを押してください"), this), 0,
                  0, 1, 2);
  // Row i of this table gives button i and its description: rows 0 to 2 choose a mode and row 3
  // cancels.
  const QString texts[4][2] = {
      {QStringLiteral("通常のエクスポート"), QStringLiteral("： 削除済みの個人情報を除いてエクスポートをします")},
      {QStringLiteral("削除済みをエクスポート"), QStringLiteral("： 削除されている個人情報のみをエクスポートをします")},
      {QStringLiteral("すべてをエクスポート"), QStringLiteral("： すべての個人情報をエクスポートします")},
      {QStringLiteral("キャンセル"), QStringLiteral("： エクスポートを中止します")},
  };
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(texts[i][0], this);
    // No mode button becomes the default, so Enter in the dialog never starts an export on its
    // own.
    button->setAutoDefault(false);
    // Buttons sit in grid rows 3 to 6, below the prompt (row 0), the encoding chooser (row 1) and
    // the check box (row 2).
    grid->addWidget(button, i + 3, 0);
    grid->addWidget(new QLabel(texts[i][1], this), i + 3, 1);
    if (i < 3) {
      buttons_[i] = button;
      connect(button, &QPushButton::clicked, this, [this, i] {
        // The mode is the button's index, so the first button gives 0 and the third gives 2; mode_
        // keeps -1 when the dialog is cancelled.
        mode_ = i;
        accept();
      });
    } else {
      connect(button, &QPushButton::clicked, this, &QDialog::reject);
    }
  }
  // How the file is written, chosen before the mode's button starts it.
  grid->addWidget(new QLabel(QStringLiteral("文字コード"), this), 1, 0);
  encoding_ = new QComboBox(this);
  encoding_->addItem(QStringLiteral("Shift-JIS"), EXPORT_ENCODING_SJIS);
  encoding_->addItem(QStringLiteral("UTF-8 (BOM付き)"), EXPORT_ENCODING_UTF8_BOM);
  grid->addWidget(encoding_, 1, 1);
  safe_ = new QCheckBox(QStringLiteral("表計算ソフトで数式として扱われないようにする"
                                       "（=、+、-、@ で始まる値の先頭に ' を付けます）"),
                        this);
  grid->addWidget(safe_, 2, 0, 1, 2);
}

CustomerExportOptions CustomerExportModeDialog::Options() const {
  CustomerExportOptions options;
  options.encoding = encoding_->currentData().toInt();
  options.spreadsheet_safe = safe_->isChecked();
  return options;
}

QPushButton* CustomerExportModeDialog::ModeButton(int mode) const {
  // Only indexes 0 to 2 have a button; any other mode, including -1, gives null.
  return mode >= 0 && mode < 3 ? buttons_[mode] : nullptr;
}

int RunExportCommand(QWidget* parent, CDatabaseEdit& db, Prompts& prompts, bool cycle_running) {
  // During a cycle no window is shown: live customers are exported with default options and no
  // progress sink.
  if (cycle_running) return RunCustomerExport(db, EXPORT_LIVE, std::string(), true, prompts, nullptr);
  CustomerExportModeDialog modes(parent);
  // Cancel, closing the window or an unset mode all return 0 here, before any file is touched.
  if (modes.exec() != QDialog::Accepted || modes.Mode() < 0) return 0;
  const int mode = modes.Mode();
  const CustomerExportOptions options = modes.Options();
  return RunBehindProgress(parent, QStringLiteral("個人情報のエクスポート"), true,
                           [&](ProgressSink* progress) {
                             return RunCustomerExport(db, mode, std::string(), false, prompts, progress, options);
                           });
}
