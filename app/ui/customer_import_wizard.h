// The import windows of the customer list.
//
// CustomerImportWizard takes a CSV or text file through its pages: the file
// with its separator and quote, the sample lines with the file's encoding
// (decided from the bytes, shown, and open to the user's choice:
// 自動/Shift-JIS/UTF-8) and the assignment of columns to customer elements (named as the database describes them), add
// or replace (a replace is confirmed by the shell's import), the estimated
// number of records, and the run: the shell's ImportCustomers on a worker
// with a progress bar and a stop button, then the number imported and the
// faulty lines with their numbers.
//
// AddressBookImportDialog imports a Fudemame address book through the outside
// converter whose command line the user sets here (kept in Kestrel.ini); the
// window says plainly when none is set.
//
// ImportStarting is emitted on the GUI thread right before the worker takes
// the customer table, ImportEnded when it has let go of it.
#pragma once

#include <QDialog>
#include <QWizard>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/customer_import_service.h"

class EnvironmentSession;
class Prompts;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

class CustomerImportWizard : public QWizard {
  Q_OBJECT

 public:
  enum PageId { kFilePage, kColumnsPage, kModePage, kRunPage };

  // `cycle_running` is asked again right before the import starts.
  CustomerImportWizard(QWidget* parent, EnvironmentSession& session,
                       std::function<bool()> cycle_running = {});
  ~CustomerImportWizard() override;

  // False (with the refusal shown) while a send/receive cycle runs.
  static bool Allowed(Prompts& prompts, bool cycle_running);

  // Page controls, for the pages and for tests.
  QLineEdit* PathEdit() const { return path_; }
  QButtonGroup* Separators() const { return separators_; }
  QLineEdit* OtherSeparator() const { return other_separator_; }
  QComboBox* Quote() const { return quote_; }
  QCheckBox* SkipFirst() const { return skip_first_; }
  QTableWidget* Samples() const { return samples_; }
  // The encoding chooser (item data: ImportEncoding) and the text naming
  // the encoding the import will use.
  QComboBox* Encoding() const { return encoding_; }
  QLabel* EncodingText() const { return encoding_text_; }
  // The column chooser of customer element `element` (null when it cannot
  // be imported). Index 0 is "取り込まない", index n the n-th column.
  QComboBox* ColumnOf(int element) const;
  QRadioButton* ReplaceButton() const { return replace_; }
  QLabel* Estimate() const { return estimate_; }
  QProgressBar* Progress() const { return progress_; }
  QPushButton* StopButton() const { return stop_; }
  QLabel* ResultText() const { return result_; }
  QPlainTextEdit* FaultyLines() const { return faulty_; }
  bool Running() const { return running_; }
  bool Finished() const { return finished_; }
  int Result() const { return result_code_; }
  const CustomerImportOutcome& Outcome() const { return outcome_; }

  // The request the pages describe.
  CustomerImportRequest Request() const;

 Q_SIGNALS:
  void ImportStarting();
  void ImportEnded();

 protected:
  bool validateCurrentPage() override;
  void initializePage(int id) override;
  void reject() override;

 private:
  QWizardPage* BuildFilePage();
  QWizardPage* BuildColumnsPage();
  QWizardPage* BuildModePage();
  QWizardPage* BuildRunPage();
  void LoadSamples();
  void Start();
  void Finish(int result);
  std::string Separator() const;

  EnvironmentSession& session_;
  Prompts& prompts_;
  std::function<bool()> cycle_running_;
  QLineEdit* path_;
  QButtonGroup* separators_;
  QLineEdit* other_separator_;
  QComboBox* quote_;
  QCheckBox* skip_first_;
  QComboBox* encoding_;
  QLabel* encoding_text_;
  QTableWidget* samples_;
  QTableWidget* assignment_;
  std::vector<QComboBox*> columns_;  // by element, null where none
  QRadioButton* replace_;
  QLabel* estimate_;
  QProgressBar* progress_;
  QPushButton* stop_;
  QLabel* result_;
  QPlainTextEdit* faulty_;
  std::vector<std::string> sample_lines_;
  int estimate_count_ = 0;
  bool running_ = false;
  bool stop_requested_ = false;
  bool finished_ = false;
  int result_code_ = 0;
  int running_count_ = 0;  // written by the worker (see CustomerImportRequest)
  CustomerImportOutcome outcome_;
  std::thread worker_;
};

class AddressBookImportDialog : public QDialog {
  Q_OBJECT

 public:
  AddressBookImportDialog(QWidget* parent, EnvironmentSession& session);

  // The converter's command line from the settings; empty when none is set.
  QString ConverterCommand() const;
  void SetConverterCommand(const QString& command);
  QLabel* State() const { return state_; }
  QLineEdit* CommandEdit() const { return command_; }

  // Imports `fwa_path` (asked for when empty). 0 done, else the library's
  // failure; the outcome is shown.
  int Run(std::string fwa_path);

 Q_SIGNALS:
  void ImportStarting();
  void ImportEnded();

 private:
  void ShowState();

  EnvironmentSession& session_;
  QLabel* state_;
  QLineEdit* command_;
};
