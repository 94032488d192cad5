/*
 * Imports customers from a delimited text file through a four-page wizard, and imports an address
 * book through a converter command the user sets. The file page picks the file, separator, quote
 * and header option; the columns page shows sample lines and maps each importable element to a
 * column. The mode page chooses append or replace and shows an estimated count; the run page
 * starts ImportCustomers on a worker thread. A GUI timer polls the running count, and the worker
 * posts Finish back to the GUI thread. AddressBookImportDialog keeps the command in the program
 * ini, wraps it in a script and imports behind the progress window.
 */
#include "customer_import_wizard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "customer_progress.h"
#include "shell/progress_sink.h"
#include "customers/customer_import.h"
#include "customers/database_edit.h"
#include "platform/file_system.h"
#include "shell/customer_import_service.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/prompts.h"
#include "sjis.h"
#include "storage/env_manager.h"
#include "storage/ini_manager.h"
#include "storage/text_utils.h"

namespace {

// At most this many lines are read, both for the preview and for the file check.
constexpr int kSampleLines = 10;

void Tell(Prompts& prompts, const QString& text, const QString& caption, unsigned icon) {
  // Text and caption are converted to Shift-JIS for Prompts, and the box always has just an OK
  // button.
  prompts.MessageBox(ToSjis(text).c_str(), ToSjis(caption).c_str(), MB_OK | icon);
}

// Elements a file can feed: never the ID, the reserved slots or the dates.
bool Importable(int element) {
  if (element == kElementID || element == kElementEntryDate || element == kElementUpdateDate) return false;
  // Example: elements 25 and 50 are never offered, so they get no combo box and no column.
  return !((element >= 23 && element <= 27) || (element >= 48 && element <= 52));
}

// The library's running count, written by the importing thread.
int ReadCount(const int* count) { return __atomic_load_n(count, __ATOMIC_RELAXED); }

}  // namespace

bool CustomerImportWizard::Allowed(Prompts& prompts, bool cycle_running) {
  // With no cycle running nothing is shown; otherwise the user is warned and the import is
  // refused.
  if (!cycle_running) return true;
  Tell(prompts,
       QStringLiteral("送受信中にインポートを行なう事は出来ません。\r\n送受信の終了後に再度インポートを実行してください。"),
       QStringLiteral("インポート準備に失敗"), MB_ICONWARNING);
  return false;
}

CustomerImportWizard::CustomerImportWizard(QWidget* parent, EnvironmentSession& session,
                                           std::function<bool()> cycle_running)
    : QWizard(parent), session_(session), prompts_(session.GetPrompts()), cycle_running_(std::move(cycle_running)) {
  setWindowTitle(QStringLiteral("個人情報のインポート"));
  setWizardStyle(QWizard::ClassicStyle);
  // Together with the commit page, this keeps the user from going back once the import has been
  // reached.
  setOption(QWizard::NoBackButtonOnLastPage, true);
  setButtonText(QWizard::NextButton, QStringLiteral("次へ(&N) >"));
  setButtonText(QWizard::BackButton, QStringLiteral("< 戻る(&B)"));
  setButtonText(QWizard::FinishButton, QStringLiteral("完了"));
  setButtonText(QWizard::CancelButton, QStringLiteral("キャンセル"));
  // Pages are registered under fixed ids so that currentId() and initializePage can tell them
  // apart.
  setPage(kFilePage, BuildFilePage());
  setPage(kColumnsPage, BuildColumnsPage());
  setPage(kModePage, BuildModePage());
  setPage(kRunPage, BuildRunPage());
  resize(720, 560);
}

CustomerImportWizard::~CustomerImportWizard() {
  // The worker captures this, so a worker that is still joinable is told to stop and is joined
  // before the members it uses are destroyed.
  if (worker_.joinable()) {
    session_.GetDatabaseEdit()->SetStopImportFlag(1);
    worker_.join();
  }
}

QWizardPage* CustomerImportWizard::BuildFilePage() {
  auto* page = new QWizardPage;
  page->setTitle(QStringLiteral("インポートするファイル"));
  page->setSubTitle(QStringLiteral("CSVファイルまたはテキストファイルと、その区切り文字を指定してください"));
  auto* form = new QFormLayout(page);
  auto* row = new QHBoxLayout;
  path_ = new QLineEdit(page);
  auto* browse = new QPushButton(QStringLiteral("参照(&R)..."), page);
  row->addWidget(path_, 1);
  row->addWidget(browse);
  form->addRow(QStringLiteral("ファイル"), row);
  connect(browse, &QPushButton::clicked, this, [this] {
    FileChoice choice;
    choice.filter = ToSjis(QStringLiteral("CSVデータ(*.csv)|*.csv|テキスト(*.txt)|*.txt|全て(*.*)|*.*||"));
    // Cancelling the file chooser leaves the path as it was.
    if (prompts_.ChooseFile(&choice) == IDOK) path_->setText(FromSjis(choice.path));
  });
  // The Next button is re-evaluated whenever the path changes.
  connect(path_, &QLineEdit::textChanged, page, &QWizardPage::completeChanged);

  separators_ = new QButtonGroup(page);
  auto* seps = new QHBoxLayout;
  const QString names[] = {QStringLiteral("カンマ"), QStringLiteral("タブ"), QStringLiteral("セミコロン"),
                           QStringLiteral("スペース"), QStringLiteral("その他")};
  for (int i = 0; i < 5; ++i) {
    auto* b = new QRadioButton(names[i], page);
    // Button ids 0 to 4 are the values Separator() switches on.
    separators_->addButton(b, i);
    seps->addWidget(b);
  }
  // Comma is preselected.
  separators_->button(0)->setChecked(true);
  other_separator_ = new QLineEdit(page);
  // The free separator is limited to four characters, and Separator() passes on its Shift-JIS
  // form.
  other_separator_->setMaxLength(4);
  other_separator_->setFixedWidth(60);
  seps->addWidget(other_separator_);
  form->addRow(QStringLiteral("区切り文字"), seps);
  quote_ = new QComboBox(page);
  quote_->addItem(QStringLiteral("\" (ダブルクォート)"), QChar('"'));
  quote_->addItem(QStringLiteral("' (シングルクォート)"), QChar('\''));
  // A null QChar means no quoting; Request and LoadSamples turn it into quote character 0.
  quote_->addItem(QStringLiteral("なし"), QChar());
  form->addRow(QStringLiteral("囲み文字"), quote_);
  skip_first_ = new QCheckBox(QStringLiteral("1行目は項目名（取り込まない）"), page);
  form->addRow(QString(), skip_first_);
  return page;
}

QWizardPage* CustomerImportWizard::BuildColumnsPage() {
  auto* page = new QWizardPage;
  page->setTitle(QStringLiteral("項目の割り当て"));
  page->setSubTitle(QStringLiteral("ファイルの先頭の行と、各列を取り込む項目です。メールアドレスの列は必ず指定してください"));
  auto* layout = new QVBoxLayout(page);
  auto* encoding_row = new QHBoxLayout;
  encoding_row->addWidget(new QLabel(QStringLiteral("文字コード"), page));
  encoding_ = new QComboBox(page);
  encoding_->addItem(QStringLiteral("自動"), IMPORT_ENCODING_AUTO);
  encoding_->addItem(QStringLiteral("Shift-JIS"), IMPORT_ENCODING_SJIS);
  encoding_->addItem(QStringLiteral("UTF-8"), IMPORT_ENCODING_UTF8);
  encoding_row->addWidget(encoding_);
  encoding_text_ = new QLabel(page);
  encoding_row->addWidget(encoding_text_, 1);
  layout->addLayout(encoding_row);
  // Changing the encoding re-reads the samples only while the columns page is current; otherwise
  // initializePage loads them when the page is entered.
  connect(encoding_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
    if (currentId() == kColumnsPage) LoadSamples();
  });
  samples_ = new QTableWidget(page);
  samples_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  samples_->setMinimumHeight(140);
  layout->addWidget(samples_);
  assignment_ = new QTableWidget(page);
  assignment_->setColumnCount(2);
  assignment_->setHorizontalHeaderLabels({QStringLiteral("項目"), QStringLiteral("取り込む列")});
  assignment_->horizontalHeader()->setStretchLastSection(true);
  assignment_->verticalHeader()->hide();
  // columns_ has one slot per element; a slot stays null for an element that is not importable or
  // not reported by the database.
  columns_.assign(kCustomerElementNumber, nullptr);
  std::vector<DB_Element_Info> info;
  session_.GetDatabaseEdit()->Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1'));
  for (const DB_Element_Info& i : info) {
    // Out-of-range elements are skipped as well, so columns_ is never indexed outside its size.
    if (i.element < 0 || i.element >= kCustomerElementNumber || !Importable(i.element)) continue;
    const int row = assignment_->rowCount();
    assignment_->insertRow(row);
    QString name = FromSjis(i.name);
    if (i.type == kElementTypeNumber) name += QStringLiteral(" (数値)");
    if (i.type == kElementTypeDate) name += QStringLiteral(" (日付)");
    auto* item = new QTableWidgetItem(name);
    item->setFlags(Qt::ItemIsEnabled);
    assignment_->setItem(row, 0, item);
    auto* combo = new QComboBox(assignment_);
    assignment_->setCellWidget(row, 1, combo);
    // The combo's items are filled later by LoadSamples, once the file's columns are known.
    columns_[i.element] = combo;
  }
  assignment_->setColumnWidth(0, 220);
  layout->addWidget(assignment_, 1);
  return page;
}

QWizardPage* CustomerImportWizard::BuildModePage() {
  auto* page = new QWizardPage;
  page->setTitle(QStringLiteral("インポートの方法"));
  auto* layout = new QVBoxLayout(page);
  auto* append = new QRadioButton(QStringLiteral("現在の個人情報に追加する（同じメールアドレスは更新）"), page);
  replace_ = new QRadioButton(QStringLiteral("現在の個人情報をすべて置き換える"), page);
  append->setChecked(true);
  layout->addWidget(append);
  layout->addWidget(replace_);
  auto* note = new QLabel(QStringLiteral("置き換えると、今の個人情報はすべて削除され元に戻せません。\n"
                                         "ファイルの個人情報には新しい個人情報IDが付くため、"
                                         "送信待ちのメールは今の宛先に送信されなくなります。"),
                          page);
  note->setWordWrap(true);
  layout->addWidget(note);
  estimate_ = new QLabel(page);
  layout->addWidget(estimate_);
  layout->addStretch(1);
  return page;
}

QWizardPage* CustomerImportWizard::BuildRunPage() {
  auto* page = new QWizardPage;
  page->setTitle(QStringLiteral("インポートの実行"));
  // As a commit page, it cannot be left with Back once it is reached.
  page->setCommitPage(true);
  auto* layout = new QVBoxLayout(page);
  progress_ = new QProgressBar(page);
  layout->addWidget(progress_);
  auto* row = new QHBoxLayout;
  result_ = new QLabel(page);
  result_->setWordWrap(true);
  stop_ = new QPushButton(QStringLiteral("中止(&S)"), page);
  stop_->setEnabled(false);
  row->addWidget(result_, 1);
  row->addWidget(stop_);
  layout->addLayout(row);
  layout->addWidget(new QLabel(QStringLiteral("取り込めなかった行"), page));
  faulty_ = new QPlainTextEdit(page);
  faulty_->setReadOnly(true);
  faulty_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(faulty_, 1);
  connect(stop_, &QPushButton::clicked, this, [this] {
    // The request is also remembered because the import clears the stop flag when it begins; the
    // poll timer sets the flag again.
    stop_requested_ = true;
    session_.GetDatabaseEdit()->SetStopImportFlag(1);
    stop_->setEnabled(false);
    result_->setText(QStringLiteral("中止しています…"));
  });
  return page;
}

std::string CustomerImportWizard::Separator() const {
  switch (separators_->checkedId()) {
    case 1: return "\t";
    case 2: return ";";
    case 3: return " ";
    // Any other id, including -1 when no button is checked, gives a comma.
    case 4: return ToSjis(other_separator_->text());
    default: return ",";
  }
}

// Re-reads up to kSampleLines lines in the chosen encoding, splits them with the current separator
// and quote, and rebuilds both tables. The sample table gets as many columns as the widest line:
// lines with 3 and 5 fields give five columns, and the shorter row's last cells stay empty.
void CustomerImportWizard::LoadSamples() {
  sample_lines_.clear();
  std::vector<std::string> lines;
  const std::string path = ToSjis(path_->text());
  const int encoding = encoding_->currentData().toInt();
  EncodingGuess guess;
  GuessFileEncoding(path, &guess);
  // The label describes the chosen encoding together with what GuessFileEncoding found in the
  // file.
  encoding_text_->setText(FromSjis(DescribeImportEncoding(encoding, guess)));
  session_.GetDatabaseEdit()->LoadSampleLine(path, lines, kSampleLines, encoding);
  const std::string separators = Separator();
  const QChar q = quote_->currentData().toChar();
  const char quote = q.isNull() ? 0 : static_cast<char>(q.unicode());
  int width = 0;
  std::vector<std::vector<std::string>> split;
  for (const std::string& line : lines) {
    std::vector<std::string> fields;
    SplitString(line, fields, separators, quote);
    width = std::max(width, static_cast<int>(fields.size()));
    split.push_back(fields);
  }
  samples_->clear();
  samples_->setRowCount(static_cast<int>(split.size()));
  samples_->setColumnCount(width);
  QStringList headers;
  for (int c = 0; c < width; ++c) headers << QStringLiteral("%1列目").arg(c + 1);
  samples_->setHorizontalHeaderLabels(headers);
  for (int r = 0; r < static_cast<int>(split.size()); ++r) {
    for (int c = 0; c < static_cast<int>(split[r].size()); ++c) {
      samples_->setItem(r, c, new QTableWidgetItem(FromSjis(split[r][c])));
    }
  }
  // The header line, when there is one, names the columns: a column whose
  // name is an element's name is assigned to it.
  QStringList header_names;
  if (skip_first_->isChecked() && !split.empty()) {
    for (const std::string& f : split[0]) header_names << FromSjis(f).trimmed();
  }
  std::vector<DB_Element_Info> info;
  session_.GetDatabaseEdit()->Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1'));
  for (int e = 0; e < kCustomerElementNumber; ++e) {
    QComboBox* combo = columns_[e];
    if (combo == nullptr) continue;
    // The previous choice is kept when its column still exists after the rebuild.
    const int keep = combo->currentIndex();
    combo->clear();
    combo->addItem(QStringLiteral("（取り込まない）"));
    for (int c = 0; c < width; ++c) {
      QString label = QStringLiteral("%1列目").arg(c + 1);
      // With a header line and at least one more line, the labels show the second line's values,
      // so the user sees data rather than column names; each value is cut to 20 characters.
      const int example_row = skip_first_->isChecked() && split.size() > 1 ? 1 : 0;
      if (!split.empty() && c < static_cast<int>(split[example_row].size())) {
        label += QStringLiteral("：") + FromSjis(split[example_row][c]).left(20);
      }
      combo->addItem(label);
    }
    // Example: a choice of item 5 survives a rebuild to five columns but becomes 0, meaning not
    // imported, when only four columns remain.
    int chosen = keep > 0 && keep <= width ? keep : 0;
    for (const DB_Element_Info& i : info) {
      if (i.element != e) continue;
      const int named = header_names.indexOf(FromSjis(i.name));
      // A header match only fills an empty choice: if the third header cell equals the element's
      // name, the combo gets index 3, because index 0 means not imported.
      if (chosen == 0 && named >= 0) chosen = named + 1;
    }
    combo->setCurrentIndex(chosen);
  }
}

void CustomerImportWizard::initializePage(int id) {
  QWizard::initializePage(id);
  // Samples are loaded each time the columns page is entered, so changes made on the file page
  // show up.
  if (id == kColumnsPage) LoadSamples();
  if (id == kModePage) {
    estimate_count_ = session_.GetDatabaseEdit()->GetRecordNumFromImportFile(ToSjis(path_->text()));
    // The header line is not a customer, so it is taken off the estimate; a negative count shows
    // as 0.
    if (skip_first_->isChecked() && estimate_count_ > 0) --estimate_count_;
    estimate_->setText(QStringLiteral("ファイルの行数から見積もった件数：約%1件").arg(std::max(estimate_count_, 0)));
  }
  // Start is queued so that the run page is shown before the import begins.
  if (id == kRunPage) QTimer::singleShot(0, this, &CustomerImportWizard::Start);
}

bool CustomerImportWizard::validateCurrentPage() {
  const QString caption = QStringLiteral("個人情報のインポート");
  if (currentId() == kFilePage) {
    std::string path;
    QString bad;
    // A path with no Shift-JIS form gets the same message as an empty one.
    if (path_->text().isEmpty() || !ToSjisStrict(path_->text(), &path, &bad)) {
      Tell(prompts_, QStringLiteral("インポートするファイルを指定してください"), caption, MB_ICONINFORMATION);
      return false;
    }
    if (separators_->checkedId() == 4 && other_separator_->text().isEmpty()) {
      Tell(prompts_, QStringLiteral("区切り文字を入力してください"), caption, MB_ICONINFORMATION);
      other_separator_->setFocus();
      return false;
    }
    std::vector<std::string> lines;
    const int n = session_.GetDatabaseEdit()->LoadSampleLine(path, lines, kSampleLines);
    // A result of -41 gets the cannot-open message; any other result of zero or less means there
    // is nothing to import.
    if (n == -41) {
      Tell(prompts_, QStringLiteral("対象のファイルをオープンできませんでした"), caption, MB_ICONWARNING);
      return false;
    }
    if (n <= 0) {
      Tell(prompts_, QStringLiteral("ファイルに取り込めるデータがありません"), caption, MB_ICONWARNING);
      return false;
    }
  }
  // The address column is mandatory: a missing combo and the not-imported item both stop the page.
  if (currentId() == kColumnsPage && (columns_[kElementEMail] == nullptr || columns_[kElementEMail]->currentIndex() <= 0)) {
    Tell(prompts_, QStringLiteral("メールアドレスを取り込む列を指定してください"), caption, MB_ICONINFORMATION);
    if (columns_[kElementEMail] != nullptr) columns_[kElementEMail]->setFocus();
    return false;
  }
  // The cycle is checked when the mode page is left, so a cycle started after the wizard opened is
  // still caught; an empty callback counts as no cycle.
  if (currentId() == kModePage && !Allowed(prompts_, cycle_running_ && cycle_running_())) return false;
  // The run page can be completed only after Finish() has set finished_.
  if (currentId() == kRunPage) return finished_;
  return true;
}

QComboBox* CustomerImportWizard::ColumnOf(int element) const {
  // Indexes outside the element range give null instead of reading past columns_.
  return element >= 0 && element < kCustomerElementNumber ? columns_[element] : nullptr;
}

CustomerImportRequest CustomerImportWizard::Request() const {
  CustomerImportRequest r;
  r.path = ToSjis(path_->text());
  r.separators = Separator();
  const QChar q = quote_->currentData().toChar();
  r.quote = q.isNull() ? 0 : static_cast<char>(q.unicode());
  r.skip_first = skip_first_->isChecked();
  r.encoding = encoding_->currentData().toInt();
  r.assignment.assign(kCustomerElementNumber, -1);
  for (int e = 0; e < kCustomerElementNumber; ++e) {
    // Combo index 0 means not imported, so index k maps to zero-based column k-1; elements without
    // a choice stay -1.
    if (columns_[e] != nullptr && columns_[e]->currentIndex() > 0) r.assignment[e] = columns_[e]->currentIndex() - 1;
  }
  r.replace = replace_->isChecked();
  EnvironmentIni* ini = session_.GetEnvironmentIni();
  // Without an environment ini, one generation is used.
  r.generations = ini != nullptr ? ini->LoadSaveMax() : 1;
  return r;
}

void CustomerImportWizard::Start() {
  // Start runs at most once per wizard: a second call while running, or any call after Finish,
  // does nothing.
  if (running_ || finished_) return;
  CustomerImportRequest request = Request();
  running_count_ = 0;
  // The worker's running count lives in this object, which is why the destructor joins the worker
  // and reject() is refused while it runs.
  request.running_count = &running_count_;
  running_ = true;
  // Cancel is disabled for the whole run; only the stop button can end the import early.
  button(QWizard::CancelButton)->setEnabled(false);
  stop_->setEnabled(true);
  // The range starts from the estimate, raised to 1 so that an empty estimate does not give a zero
  // range.
  progress_->setRange(0, std::max(estimate_count_, 1));
  progress_->setValue(0);
  result_->setText(QStringLiteral("インポートしています…"));
  Q_EMIT ImportStarting();
  auto* poll = new QTimer(this);
  poll->setInterval(100);
  connect(poll, &QTimer::timeout, this, [this, poll] {
    // The timer deletes itself on the first tick after Finish has cleared running_.
    if (!running_) {
      poll->deleteLater();
      return;
    }
    // The import clears the stop flag when it begins: a stop pressed before
    // (while a header line was being dropped) is given again.
    if (stop_requested_) session_.GetDatabaseEdit()->SetStopImportFlag(1);
    const int n = ReadCount(&running_count_);
    // The range grows when the file holds more customers than estimated, so the value stays within
    // it.
    if (n > progress_->maximum()) progress_->setMaximum(n);
    progress_->setValue(n);
    result_->setText(QStringLiteral("%1件インポートしました").arg(n));
  });
  poll->start();
  CDatabaseEdit* db = session_.GetDatabaseEdit();
  EnvManager* env = session_.GetEnvManager();
  // The request is copied into the thread so it stays valid after Start returns.
  worker_ = std::thread([this, db, env, request] {
    const int result = ImportCustomers(*db, env, request, prompts_, &outcome_);
    // Finish is queued to the GUI thread, where the wizard's widgets are updated.
    QMetaObject::invokeMethod(this, [this, result] { Finish(result); }, Qt::QueuedConnection);
  });
}

void CustomerImportWizard::Finish(int result) {
  // The worker has already posted this call, so the join only waits for its last steps.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  finished_ = true;
  result_code_ = result;
  stop_->setEnabled(false);
  Q_EMIT ImportEnded();
  // The bar ends at the imported count, with a maximum of at least 1 so that 0 imported still
  // gives a valid range.
  progress_->setMaximum(std::max(outcome_.imported, 1));
  progress_->setValue(outcome_.imported);
  QString text;
  if (result == IMPORT_DONE) {
    text = QStringLiteral("%1件の個人情報をインポートしました").arg(outcome_.imported);
    if (!outcome_.faulty_line_numbers.empty()) {
      text += QStringLiteral("（取り込めなかった行：%1行）").arg(outcome_.faulty_line_numbers.size());
    }
  } else if (result == IMPORT_CANCELLED) {
    text = QStringLiteral("インポートを中止しました");
  } else {
    text = QStringLiteral("インポートに失敗しました。個人情報は変更されていません");
  }
  result_->setText(text);
  QString faulty;
  for (size_t i = 0; i < outcome_.faulty_line_numbers.size(); ++i) {
    faulty += QStringLiteral("%1行目：").arg(outcome_.faulty_line_numbers[i]);
    // Each faulty line number is paired with its line text when the outcome holds one; otherwise
    // only the number is listed.
    faulty += i < outcome_.faulty_lines.size() ? FromSjis(outcome_.faulty_lines[i]) : QString();
    faulty += QLatin1Char('\n');
  }
  faulty_->setPlainText(faulty);
  // Cancel stays disabled after the run, so only Finish closes the wizard.
  button(QWizard::CancelButton)->setEnabled(false);
  // Lets the wizard refresh its buttons now that validateCurrentPage lets Finish through.
  Q_EMIT currentPage()->completeChanged();
}

void CustomerImportWizard::reject() {
  if (running_) return;  // the stop button ends a running import
  QWizard::reject();
}

// --- The Fudemame address book ---------------------------------------------

namespace {

constexpr const char* kConverterSection = "CONVERTER";
constexpr const char* kConverterKey = "FUDEMAME";

// Quotes `text` for the POSIX shell: inside single quotes nothing is special.
std::string ShellQuote(const std::string& text) {
  // Example: it's becomes 'it'\''s', where the quote closes the quoting, an escaped quote follows,
  // and the quoting reopens.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// The library starts the converter with the arguments of the Windows
// program (address book, "/d:" output, options). A small script in the data
// folder turns them into the user's command line: %IN% and %OUT% become the
// two paths, passed as variables so that no path is ever read as shell code.
std::string WriteConverterScript(const std::string& data_dir, const std::string& command_utf8) {
  std::string command = command_utf8;
  auto replace = [&command](const std::string& from, const std::string& to) {
    // The search continues after the inserted text, so a replacement is never scanned again.
    for (size_t at = command.find(from); at != std::string::npos; at = command.find(from, at + to.size())) {
      command.replace(at, from.size(), to);
    }
  };
  // Example: "fwa2csv %IN% %OUT%" becomes fwa2csv followed by the two quoted variable references.
  replace("%IN%", "\"$LORWEN_IN\"");
  replace("%OUT%", "\"$LORWEN_OUT\"");
  // In the script, $1 is the address book and $2 is the output with its /d: prefix removed; exec
  // replaces the wrapper shell with the user's command.
  const std::string script = "#!/bin/sh\n"
                             "LORWEN_IN=\"$1\"\n"
                             "LORWEN_OUT=\"${2#/d:}\"\n"
                             "export LORWEN_IN LORWEN_OUT\n"
                             "exec /bin/sh -c " + ShellQuote(command) + "\n";
  const std::string path = data_dir + "/fwaconvert.sh";
  // An empty path tells the caller that the script could not be written.
  if (WriteFileAtomically(path.c_str(), script) != 0) return std::string();
  // Only the owner may read, write and run the script.
  QFile::setPermissions(FromSjis(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

}  // namespace

AddressBookImportDialog::AddressBookImportDialog(QWidget* parent, EnvironmentSession& session)
    : QDialog(parent), session_(session) {
  setWindowTitle(QStringLiteral("筆まめ住所録のインポート"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral("筆まめの住所録(*.fwa)は、変換プログラムでCSVに変換してから取り込みます。\n"
                                          "変換プログラムのコマンドラインを指定してください。"
                                          "%IN% が住所録ファイル、%OUT% が書き出すCSVファイルに置き換わります。"),
                           this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  command_ = new QLineEdit(this);
  command_->setPlaceholderText(QStringLiteral("例: fwa2csv %IN% %OUT%"));
  // The field starts with the command already stored in the ini file.
  command_->setText(ConverterCommand());
  layout->addWidget(command_);
  state_ = new QLabel(this);
  state_->setWordWrap(true);
  layout->addWidget(state_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save = buttons->addButton(QStringLiteral("設定を保存(&S)"), QDialogButtonBox::ApplyRole);
  QPushButton* run = buttons->addButton(QStringLiteral("インポート(&I)..."), QDialogButtonBox::ActionRole);
  buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
  // Saving only stores the command; the import button also stores it before running.
  connect(save, &QPushButton::clicked, this, [this] { SetConverterCommand(command_->text()); });
  connect(run, &QPushButton::clicked, this, [this] {
    SetConverterCommand(command_->text());
    // An empty path makes Run ask for the address book file.
    Run(std::string());
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  ShowState();
  resize(560, 220);
}

QString AddressBookImportDialog::ConverterCommand() const {
  std::string value;
  // An absent key reads as an empty command.
  CIniManager::GetProfileStringA(session_.GetProgramIni().KestrelIniPath().c_str(), kConverterSection,
                                 kConverterKey, value, "");
  return FromSjis(value);
}

void AddressBookImportDialog::SetConverterCommand(const QString& command) {
  std::string sjis;
  // Surrounding spaces are dropped; a command with characters outside Shift-JIS is not stored, and
  // the state label is left as it was.
  if (!ToSjisStrict(command.trimmed(), &sjis)) return;
  CIniManager::WriteProfileStringA(session_.GetProgramIni().KestrelIniPath().c_str(), kConverterSection,
                                   kConverterKey, sjis.c_str());
  ShowState();
}

void AddressBookImportDialog::ShowState() {
  const QString command = ConverterCommand();
  // There are three states: no command stored, a command lacking one of the placeholders, or a
  // usable command, which is echoed back.
  if (command.isEmpty()) {
    state_->setText(QStringLiteral("変換プログラムが設定されていません。コマンドラインを入力して「設定を保存」を押してください。"));
  } else if (!command.contains(QLatin1String("%IN%")) || !command.contains(QLatin1String("%OUT%"))) {
    state_->setText(QStringLiteral("コマンドラインに %IN% と %OUT% の両方を含めてください。"));
  } else {
    state_->setText(QStringLiteral("設定されている変換プログラム：%1").arg(command));
  }
}

int AddressBookImportDialog::Run(std::string fwa_path) {
  Prompts& prompts = session_.GetPrompts();
  const QString caption = QStringLiteral("筆まめ住所録のインポート");
  const QString command = ConverterCommand();
  // These are the conditions ShowState checks; the message is the state label's current text.
  if (command.isEmpty() || !command.contains(QLatin1String("%IN%")) || !command.contains(QLatin1String("%OUT%"))) {
    Tell(prompts, state_->text(), caption, MB_ICONINFORMATION);
    return -1;
  }
  if (fwa_path.empty()) {
    FileChoice choice;
    choice.filter = ToSjis(QStringLiteral("筆まめ住所録(*.fwa)|*.fwa|全て(*.*)|*.*||"));
    if (prompts.ChooseFile(&choice) != IDOK) return -1;
    fwa_path = choice.path;
  }
  EnvManager* env = session_.GetEnvManager();
  CDatabaseEdit* db = session_.GetDatabaseEdit();
  // The script and the log are kept in the environment's data folder.
  const std::string data_dir = env->GetEnvRoot() + env->GetEnvName();
  // The script runs the command through the system, whose text is UTF-8.
  const std::string script = WriteConverterScript(data_dir, command.toStdString());
  // The log path is shown to the user in both the success and the failure message.
  const std::string log = data_dir + "/fwaimport.log";
  int imported = 0, faulty = 0, current = 0;
  std::string status;
  Q_EMIT ImportStarting();
  const int result = RunBehindProgress(this, caption, false, [&](ProgressSink* progress) {
    progress->SetLine(0, ToSjis(QStringLiteral("しばらくお待ちください")));
    const int r = db->ImportDBfromFWAFile(fwa_path, script, log, &imported, &faulty, &current, &status);
    // On failure, the in-memory records are reloaded from the file only when some records had
    // already been taken in.
    if (r != 0) {
      if (imported > 0) db->SetDBFromFile();  // a run that failed part-way leaves nothing half-imported
    } else if (db->WriteFromMemoryToFile() == 0) {
      SyncCustomerCounter(*db, env);
    }
    return r;
  });
  Q_EMIT ImportEnded();
  // The script is removed whatever the import's result.
  Fs().Remove(script.c_str());
  // Success reports the imported and faulty counts with the log path; failure shows the database's
  // last message followed by the log path.
  const QString text = result == 0
                           ? QStringLiteral("インポートは%1件(及びデータエラー%2件)をインポートして、\r\n正常終了しました。\r\n【ログ】 %3")
                                 .arg(imported).arg(faulty).arg(FromSjis(log))
                           : FromSjis(db->GetErrMsg().GetLastMsg()) + QStringLiteral("\r\n【ログ】 %1").arg(FromSjis(log));
  Tell(prompts, text, caption, result == 0 ? MB_ICONINFORMATION : MB_ICONWARNING);
  return result;
}
