/*
 * Tests the customer export against a temporary environment from the services test support.
 * Parameterised tables cover the three modes, the command's prompt steps, broken file-system steps
 * and the encoding and quoting options. Injected ForwardingFileSystem subclasses break or observe
 * writes. QuotedFields and CrLfLines parse the exported text strictly, so any stray byte, missing
 * quote or missing CR LF fails the test. Prompts are answered from prompts_.answers, and the last
 * shown message tells where the command stopped.
 */
#include "shell/customer_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "shell/services_test_support.h"

namespace {

// Parameterised cases print as their names.
template <typename Case, typename = decltype(&Case::name)>
std::ostream& operator<<(std::ostream& os, const Case& c) {
  // The default template argument restricts this to types with a `name` member, so gtest prints
  // each parameter case by its name.
  return os << c.name;
}

using namespace services_test;

// The fields of one exported line: every field quoted, inner quotes doubled.
// Empty when the line is not made of quoted fields only.
std::vector<std::string> QuotedFields(const std::string& line) {
  // Example: "a""b","c" gives {a"b, c}. An empty line gives no fields, and a trailing comma adds
  // no empty field.
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    // Any field not opened by a quote makes the whole line invalid, so an empty vector comes back
    // and the size check fails.
    if (line[i] != '"') return {};
    std::string field;
    for (++i;; ++i) {
      if (i >= line.size()) return {};
      if (line[i] == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
          continue;
        }
        ++i;
        break;
      }
      field += line[i];
    }
    fields.push_back(field);
    if (i < line.size()) {
      // After a closing quote only a comma or the end of the line may follow.
      if (line[i] != ',') return {};
      ++i;
    }
  }
  return fields;
}

// The lines of a file ended by CR LF; a line without its CR LF fails the test.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    EXPECT_NE(std::string::npos, end) << "line without CR LF at byte " << start;
    // The bytes after the last CR LF are reported and then dropped.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::set<std::string> FolderEntries(const std::string& dir) {
  std::set<std::string> names;
  // Only the names are kept, so the sets taken before and after an export can be compared
  // directly.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

class CustomerExportTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    out_dir_ = dir_ + "/out";
    // A folder of its own, so FolderEntries sees nothing but what the export leaves.
    ASSERT_EQ(0, Fs().MakeDirectory(out_dir_.c_str()));
  }
  // 1 live, 2 deleted (unless `without_deleted`), 3 live with a quote in its
  // company name and an extra attribute.
  void Customers(bool without_deleted) {
    Rows rows = {Customer(1, "a@example.jp", "山田")};
    if (!without_deleted) rows.push_back(Customer(2, "b@example.jp", "鈴木", "Y", "Y"));
    rows.push_back(Customer(3, "c@example.jp", "佐藤", "N"));
    // The embedded quotes must come back doubled in the raw line.
    rows.back()[kElementCompany] = "有限会社\"みどり\"";
    // Element 28 is the first extra attribute, so the test expects it at field 22.
    rows.back()[28] = "会員";
    WriteCustomers(rows);
    Open();
  }
  std::string Target() const { return out_dir_ + "/customers.csv"; }
  std::string Exported() {
    std::string text;
    EXPECT_EQ(0, ReadWholeFile(Target().c_str(), &text));
    return text;
  }
  std::string out_dir_;
};

struct ModeCase {
  const char* name;
  int mode;
  bool without_deleted;
  std::vector<std::string> ids;
};

// Each case lists the IDs expected in field 0, in file order. The last case exports deleted
// customers when there are none: an empty file, still a success.
const ModeCase kModeCases[] = {
    {"LiveOnly", EXPORT_LIVE, false, {"1", "3"}},
    {"DeletedOnly", EXPORT_DELETED, false, {"2"}},
    {"All", EXPORT_ALL, false, {"1", "2", "3"}},
    {"NoDeletedGivesEmptyFile", EXPORT_DELETED, true, {}},
};

class ExportModeTest : public CustomerExportTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ExportModeTest, WritesTheCustomersOfTheModeIn44QuotedFields) {
  const ModeCase& c = GetParam();
  Customers(c.without_deleted);
  // The single answer is for the confirmation; the path is passed, so no file dialog is shown.
  prompts_.answers = {IDYES};
  ASSERT_EQ(1, RunCustomerExport(*db_, c.mode, Target(), false, prompts_, nullptr));
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ("ｴｸｽﾎﾟｰﾄ完了", prompts_.shown.back().caption);

  std::vector<std::string> ids;
  for (const std::string& line : CrLfLines(Exported())) {
    const std::vector<std::string> f = QuotedFields(line);
    ASSERT_EQ(44u, f.size()) << line;
    ids.push_back(f[0]);
    if (f[0] == "3") {
      EXPECT_EQ("c@example.jp", f[1]);
      EXPECT_EQ("有限会社\"みどり\"", f[6]);
      // Elements 0-21 keep their index as file fields, so field 21 is element 21.
      EXPECT_EQ("N", f[21]);                     // the consent flag is the last basic field
      EXPECT_EQ("会員", f[22]);                   // extra attribute A follows it
      EXPECT_EQ("", f[41]);                       // ... up to T
      EXPECT_EQ("2001/02/03 04:05:06", f[42]);    // registration
      EXPECT_EQ("2001/02/03 04:05:06", f[43]);    // update
      // Checks the raw line, before QuotedFields undoes the doubled quotes.
      EXPECT_NE(std::string::npos, line.find("\"有限会社\"\"みどり\"\"\""));
    }
  }
  EXPECT_EQ(c.ids, ids);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExportModeTest, testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommandCase {
  const char* name;
  bool cycle_running;
  std::vector<int> answers;
  const char* chosen_file;  // what the file dialog gives when no path is passed; null: a path is passed
  int result;
  const char* last_caption;
  bool written;
};

// RefusedWhileACycleRuns never uses its answer. ConfirmationNoByDefault gives no answer and
// expects the confirmation to be the last message shown. NoFileChosen makes the dialog return an
// empty path. FileFromTheDialog chooses the same name as Target(), so FileExists checks the chosen
// file.
const CommandCase kCommandCases[] = {
    {"RefusedWhileACycleRuns", true, {IDYES}, nullptr, 0, "エクスポート準備に失敗", false},
    {"ConfirmationNoByDefault", false, {}, nullptr, 0, "個人情報ｴｸｽﾎﾟｰﾄの確認", false},
    {"NoFileChosen", false, {IDYES}, "", 0, "エクスポート中止", false},
    {"FileFromTheDialog", false, {IDYES}, "customers.csv", 1, "ｴｸｽﾎﾟｰﾄ完了", true},
};

class ExportCommandTest : public CustomerExportTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(ExportCommandTest, AsksAndTellsTheOutcome) {
  const CommandCase& c = GetParam();
  Customers(false);
  prompts_.answers.assign(c.answers.begin(), c.answers.end());
  std::string path = Target();
  if (c.chosen_file != nullptr) {
    // An empty chosen_file makes the dialog give an empty path. The passed path is always cleared,
    // so the command asks for a file.
    prompts_.file = *c.chosen_file ? out_dir_ + "/" + c.chosen_file : "";
    path.clear();
  }
  EXPECT_EQ(c.result, RunCustomerExport(*db_, EXPORT_LIVE, path, c.cycle_running, prompts_, nullptr));
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ(c.last_caption, prompts_.shown.back().caption);
  EXPECT_EQ(c.written, FileExists(Target().c_str()));
}

INSTANTIATE_TEST_SUITE_P(Steps, ExportCommandTest, testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Breaks one step of writing a file in the export folder.
class BrokenExportStep : public ForwardingFileSystem {
 public:
  enum Step { kSecondLine, kSync, kRename };
  BrokenExportStep(Step step, std::string folder)
      : ForwardingFileSystem(RealFileSystem()), step_(step), folder_(std::move(folder)) {}
  size_t Write(FILE* s, const void* d, size_t n) override {
    // Only the second Write call through the file system fails, by writing 0 bytes; the first one
    // succeeds.
    if (step_ == kSecondLine && ++writes_ == 2) return 0;
    return target_.Write(s, d, n);
  }
  // Every Sync fails while this step is set.
  int Sync(FILE* s) override { return step_ == kSync ? -1 : target_.Sync(s); }
  int Rename(const char* from, const char* to) override {
    // The prefix test breaks only renames into the export folder; other renames go through.
    if (step_ == kRename && std::string(to).rfind(folder_, 0) == 0) return -1;
    return target_.Rename(from, to);
  }

 private:
  Step step_;
  std::string folder_;
  int writes_ = 0;
};

struct FailureCase {
  const char* name;
  BrokenExportStep::Step step;
  bool earlier_export;  // a file from an earlier export is at the target
};

const FailureCase kFailureCases[] = {
    {"WriteFailsOverEarlierExport", BrokenExportStep::kSecondLine, true},
    {"WriteFailsWithoutEarlierExport", BrokenExportStep::kSecondLine, false},
    {"SyncFails", BrokenExportStep::kSync, true},
    {"RenameFails", BrokenExportStep::kRename, false},
};

class ExportFailureTest : public CustomerExportTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ExportFailureTest, LeavesNothingThatLooksLikeAnExport) {
  const FailureCase& c = GetParam();
  Customers(false);
  const std::string earlier = "\"9\",\"old@example.jp\"\r\n";
  if (c.earlier_export) {
    // Written before the broken file system is installed, so this earlier file is complete.
    ASSERT_EQ(0, WriteFileAtomically(Target().c_str(), earlier));
  }
  // Taken after the earlier file exists, so that file is part of the expected listing.
  const std::set<std::string> before = FolderEntries(out_dir_);

  BrokenExportStep broken(c.step, out_dir_);
  SetFileSystemForTesting(&broken);
  prompts_.answers = {IDYES};
  const int result = RunCustomerExport(*db_, EXPORT_ALL, Target(), false, prompts_, nullptr);
  // Restored before the checks, so reading the result back uses the real file system.
  SetFileSystemForTesting(nullptr);

  EXPECT_EQ(-1, result);
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ("何らかの原因でエクスポートに失敗しました", prompts_.shown.back().text);
  EXPECT_EQ("ｴｸｽﾎﾟｰﾄ失敗", prompts_.shown.back().caption);
  // With the names compared and, in the cases with an earlier export, its bytes, neither a partial
  // export nor a temporary file may remain.
  EXPECT_EQ(before, FolderEntries(out_dir_));  // no partial file, no temporary file left
  if (c.earlier_export) {
    EXPECT_EQ(earlier, Exported());
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, ExportFailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomerExportTest, SnapshotIsTakenBeforeTheFileIsWritten) {
  // A change made to the table while the file is being written does not
  // reach the file: the rows are copied first, under the table lock.
  Customers(false);
  struct ChangeOnFirstWrite : ForwardingFileSystem {
    ChangeOnFirstWrite(CDatabaseEdit& db) : ForwardingFileSystem(RealFileSystem()), db(db) {}
    size_t Write(FILE* s, const void* d, size_t n) override {
      if (!changed) {
        changed = true;
        // The first write comes after the snapshot. Customer 3 was live, so a re-read would give
        // one row; the snapshot still gives two.
        db.DeleteCustomer(3);
      }
      return target_.Write(s, d, n);
    }
    CDatabaseEdit& db;
    bool changed = false;
  } change(*db_);
  SetFileSystemForTesting(&change);
  const int written = ExportCustomers(*db_, EXPORT_LIVE, Target(), nullptr);
  SetFileSystemForTesting(nullptr);
  ASSERT_TRUE(change.changed);
  // Customers 1 and 3, the two live ones when the snapshot was taken.
  EXPECT_EQ(2, written);
  EXPECT_EQ(2u, CrLfLines(Exported()).size());
}

// ---------------------------------------------------------------- encodings

struct SafeValueCase {
  const char* value;
  const char* written;
};

// Only a formula-like first character adds the quote. An '=' inside the value, a value already
// quoted and the empty value stay unchanged.
const SafeValueCase kSafeValueCases[] = {
    {"=HYPERLINK(\"http://x.example/\",\"見る\")", "'=HYPERLINK(\"http://x.example/\",\"見る\")"},
    {"+81-3-1234-5678", "'+81-3-1234-5678"},
    {"-2+3", "'-2+3"},
    {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
    {"\t=1", "'\t=1"},
    {"\r=1", "'\r=1"},
    {"03-1234-5678", "03-1234-5678"},
    {"山田=太郎", "山田=太郎"},
    {"'quoted", "'quoted"},
    {"", ""},
};

TEST(SpreadsheetSafeTest, OnlyValuesStartingLikeAFormulaGetTheQuote) {
  for (const SafeValueCase& c : kSafeValueCases) EXPECT_EQ(c.written, SpreadsheetSafeValue(c.value)) << c.value;
}

struct ExportBytesCase {
  const char* name;
  CustomerExportOptions options;
  std::string bom;
  std::string name_field;  // the family name's field as written, in the file's encoding
  std::string company_field;
};

// "山田" in UTF-8 bytes (this file's literals are Shift-JIS).
const std::string kUtf8Yamada = "\"\xE5\xB1\xB1\xE7\x94\xB0\"";

const ExportBytesCase kExportBytesCases[] = {
    {"Cp932ByDefault", {}, "", "\"山田\"", "\"=1+2\""},
    {"Utf8WithBom", {EXPORT_ENCODING_UTF8_BOM, false}, "\xEF\xBB\xBF", kUtf8Yamada, "\"=1+2\""},
    {"Cp932SpreadsheetSafe", {EXPORT_ENCODING_SJIS, true}, "", "\"山田\"", "\"'=1+2\""},
    {"Utf8SpreadsheetSafe", {EXPORT_ENCODING_UTF8_BOM, true}, "\xEF\xBB\xBF", kUtf8Yamada, "\"'=1+2\""},
};

class ExportBytesTest : public CustomerExportTest, public testing::WithParamInterface<ExportBytesCase> {};

TEST_P(ExportBytesTest, WritesTheChosenEncodingAndPrefix) {
  const ExportBytesCase& c = GetParam();
  Rows rows = {Customer(1, "a@example.jp", "山田")};
  // A formula-like value in a middle field, to show the prefix in each encoding.
  rows[0][kElementCompany] = "=1+2";
  WriteCustomers(rows);
  Open();
  ASSERT_EQ(1, ExportCustomers(*db_, EXPORT_ALL, Target(), nullptr, c.options));
  const std::string text = Exported();
  // Empty for Shift-JIS, so the whole text is then the line.
  ASSERT_EQ(c.bom, text.substr(0, c.bom.size()));
  const std::string line = text.substr(c.bom.size());
  // Fields 0, 1 and 2: the ID, the address and the family name, in the file's encoding.
  const std::string start = "\"1\",\"a@example.jp\"," + c.name_field + ",";
  EXPECT_EQ(start, line.substr(0, start.size()));
  EXPECT_NE(std::string::npos, line.find("," + c.company_field + ",")) << line;
  EXPECT_EQ("\r\n", line.substr(line.size() - 2));
  // Exactly one customer line, ended by CR LF.
  EXPECT_EQ(1u, CrLfLines(line).size());
}

INSTANTIATE_TEST_SUITE_P(Options, ExportBytesTest, testing::ValuesIn(kExportBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomerExportTest, Utf8ExportOfAValueThatDoesNotConvertFailsInsteadOfWritingQuestionMarks) {
  // 0x85 0x40 is no character of code page 932: only a damaged file holds it.
  WriteCustomers({Customer(1, "a@example.jp", "\x85\x40")});
  Open();
  // The failed UTF-8 export leaves no file at the target, where none was before.
  EXPECT_EQ(-1, ExportCustomers(*db_, EXPORT_ALL, Target(), nullptr, {EXPORT_ENCODING_UTF8_BOM, false}));
  EXPECT_FALSE(FileExists(Target().c_str()));
  // The same customer exported in Shift-JIS succeeds, its bytes passed through unconverted.
  EXPECT_EQ(1, ExportCustomers(*db_, EXPORT_ALL, Target(), nullptr));  // Shift-JIS writes it as it is
}

}  // namespace
