/*
 * Tests ImportCustomers against a customer file written by the fixture, and against a real
 * environment opened through EnvironmentSession. Most tests build a request with Request, run the
 * import, and then read the stored addresses back with Addresses, often after Open has reloaded
 * the customer file. Prompts are scripted through prompts_: answers holds the replies in order,
 * and shown records each box, so a test can check what was asked as well as what was stored. The
 * parameterised suites name each case by its name field.
 */
#include "shell/customer_import_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "shell/environment_creator.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/services_test_support.h"

namespace {

// Parameterised cases print as their names.
template <typename Case, typename = decltype(&Case::name)>
std::ostream& operator<<(std::ostream& os, const Case& c) {
  // Lets gtest print a failing parameter by its name. The second template parameter removes this
  // overload for any type without a name member.
  return os << c.name;
}

using namespace services_test;

// A CSV text of "address,family name" lines.
CustomerImportRequest Request(const std::string& text, bool replace) {
  CustomerImportRequest r;
  r.path = "customers.csv";
  // has_text makes the import use `text` instead of reading `path`. The failure and encoding tests
  // clear it so the import reads a real file.
  r.has_text = true;
  r.text = text;
  r.replace = replace;
  // Columns are counted from zero: column 0 goes to the address and column 1 to the family name.
  r.assignment[kElementEMail] = 0;
  r.assignment[kElementNameSei] = 1;
  return r;
}

// Returns the address of each customer ID the database lists, in the order it lists them.
// with_deleted also takes customers marked deleted, so replaced customers cannot hide there.
std::vector<std::string> Addresses(CDatabaseEdit& db, bool with_deleted) {
  std::vector<int> ids;
  if (with_deleted) db.GetDBIDALL(ids); else db.GetDBIDWithoutDelete(ids);
  std::vector<std::string> out;
  for (int id : ids) {
    std::string mail;
    db.GetOneCustomerDataPinPoint(mail, kElementEMail, id);
    out.push_back(mail);
  }
  return out;
}

class CustomerImportTest : public ServicesTest {};

TEST_F(CustomerImportTest, FaultyLinesAreReportedByTheirLineInTheFile) {
  WriteCustomers({Customer(1, "a@example.jp", "山田")});
  Open();
  CustomerImportRequest r = Request("mail,name\r\nb@example.jp,鈴木\r\nnot an address,x\r\n"
                                    "\r\nA@EXAMPLE.JP,山本\r\n",
                                    false);
  r.skip_first = true;
  CustomerImportOutcome outcome;
  ASSERT_EQ(IMPORT_DONE, ImportCustomers(*db_, &env_, r, prompts_, &outcome));
  EXPECT_EQ(2, outcome.imported);
  EXPECT_EQ((std::vector<int>{3, 4}), outcome.faulty_line_numbers);
  EXPECT_EQ((std::vector<std::string>{"not an address,x", ""}), outcome.faulty_lines);
  // The address in other letter case updated customer 1; the file is written.
  Open();
  EXPECT_EQ((std::vector<std::string>{"A@EXAMPLE.JP", "b@example.jp"}), Addresses(*db_, true));
  std::string name;
  db_->GetOneCustomerDataPinPoint(name, kElementNameSei, 1);
  EXPECT_EQ("山本", name);
  // No import.tmp may be left in the data folder after a successful import.
  EXPECT_FALSE(FileExists((Data() + "/import.tmp").c_str()));
}

// Fails the rename that would replace the customer file.
struct CustomerFileNotWritten : ForwardingFileSystem {
  CustomerFileNotWritten() : ForwardingFileSystem(RealFileSystem()) {}
  int Rename(const char* from, const char* to) override {
    // Any target path containing database.dat fails with -1; every other rename goes to the real
    // file system.
    if (std::string(to).find("database.dat") != std::string::npos) return -1;
    return target_.Rename(from, to);
  }
};

struct FailureCase {
  const char* name;
  bool file_missing;
  bool write_fails;
};

// Each case breaks one end of the import: the source cannot be read, or the rewritten customer
// file cannot be put in place.
const FailureCase kFailureCases[] = {
    {"FileCannotBeRead", true, false},
    {"CustomerFileCannotBeWritten", false, true},
};

class ImportFailureTest : public CustomerImportTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ImportFailureTest, LeavesTheCustomersAsTheyWere) {
  const FailureCase& c = GetParam();
  WriteCustomers({Customer(1, "a@example.jp", "山田"), Customer(2, "b@example.jp", "鈴木")});
  std::string before;
  // The bytes of the customer file before the import, compared with the bytes after it at the end.
  ASSERT_EQ(0, ReadWholeFile(Database().c_str(), &before));
  Open();
  CustomerImportRequest r = Request("x@example.jp,新井\r\n", true);
  // With has_text false the import must read `path`, which does not exist in the test folder.
  if (c.file_missing) {
    r.has_text = false;
    r.path = dir_ + "/missing.csv";
  }
  CustomerFileNotWritten broken;
  if (c.write_fails) SetFileSystemForTesting(&broken);
  prompts_.answers = {IDYES};  // replace every customer
  CustomerImportOutcome outcome;
  const int result = ImportCustomers(*db_, &env_, r, prompts_, &outcome);
  // Cleared right after the call: `broken` lives on this stack frame, and the checks below must
  // not go through its failing rename.
  SetFileSystemForTesting(nullptr);

  EXPECT_EQ(IMPORT_FAILED, result);
  // Even in the missing-file case the replace question comes first, so the import asks before it
  // reads the source.
  ASSERT_EQ(2u, prompts_.shown.size());  // the replace question, then the failure
  EXPECT_EQ("個人情報のインポート", prompts_.shown[1].caption);
  std::string after;
  ASSERT_EQ(0, ReadWholeFile(Database().c_str(), &after));
  EXPECT_EQ(before, after);
  // Memory holds the file again, so a later save cannot write the half import.
  EXPECT_EQ((std::vector<std::string>{"a@example.jp", "b@example.jp"}), Addresses(*db_, true));
  // A dirty flag of 0 means nothing in memory is left marked as unsaved after the failure.
  EXPECT_EQ(0, db_->GetDirtyFlag());
}

INSTANTIATE_TEST_SUITE_P(Failures, ImportFailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomerImportTest, ReplaceAskedNoChangesNothing) {
  WriteCustomers({Customer(1, "a@example.jp")});
  Open();
  CustomerImportOutcome outcome;
  // No answer is scripted for the replace question, and the test expects IMPORT_CANCELLED with
  // exactly one box shown.
  EXPECT_EQ(IMPORT_CANCELLED, ImportCustomers(*db_, &env_, Request("x@example.jp,x\r\n", true),
                                              prompts_, &outcome));
  ASSERT_EQ(1u, prompts_.shown.size());
  // The replace question must default to its second button, so pressing Enter does not replace
  // every customer.
  EXPECT_EQ(unsigned(MB_DEFBUTTON2), prompts_.shown[0].type & MB_DEFMASK);
  EXPECT_EQ((std::vector<std::string>{"a@example.jp"}), Addresses(*db_, true));
}

// A UTF-8 file read from disk, with its mark and a header line: the first
// line goes with the mark, the faulty lines keep the numbers of the file.
struct EncodingCase {
  const char* name;
  int encoding;
  bool skip_first;
  std::vector<std::string> addresses;
  std::vector<int> faulty;
};

// "山田" and an emoji (U+1F600) in UTF-8 bytes.
const std::string kUtf8File = "\xEF\xBB\xBF" "mail,name\r\n"
                              "a@example.jp,\xE5\xB1\xB1\xE7\x94\xB0\r\n"
                              "b@example.jp,\xF0\x9F\x98\x80\r\n"
                              "c@example.jp,x\r\n";

const EncodingCase kEncodingCases[] = {
    {"AutoWithHeader", IMPORT_ENCODING_AUTO, true, {"a@example.jp", "c@example.jp"}, {3}},
    {"Utf8WithoutHeader", IMPORT_ENCODING_UTF8, false, {"a@example.jp", "c@example.jp"}, {1, 3}},
};

class ImportEncodingTest : public CustomerImportTest, public testing::WithParamInterface<EncodingCase> {};

TEST_P(ImportEncodingTest, ConvertsTheFileAndCountsItsOwnLines) {
  const EncodingCase& c = GetParam();
  Open();
  const std::string path = dir_ + "/utf8.csv";
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), kUtf8File));
  // The text passed to Request is dropped: has_text false makes the import read the file at
  // `path`.
  CustomerImportRequest r = Request("", false);
  r.has_text = false;
  r.path = path;
  r.encoding = c.encoding;
  r.skip_first = c.skip_first;
  CustomerImportOutcome outcome;
  ASSERT_EQ(IMPORT_DONE, ImportCustomers(*db_, &env_, r, prompts_, &outcome));
  EXPECT_EQ(c.addresses, Addresses(*db_, true));
  EXPECT_EQ(c.faulty, outcome.faulty_line_numbers);
  // Both cases expect the guess to be decided and to have found the byte order mark, even when
  // UTF-8 is set explicitly.
  EXPECT_TRUE(outcome.guess.decided);
  EXPECT_TRUE(outcome.guess.bom);
  std::string name;
  // Looks the customer up by address rather than by ID. The check then compares the name from the
  // UTF-8 file with 山田 written in this source.
  db_->GetOneCustomerDataPinPoint(name, kElementNameSei,
                                  db_->SearchCustomerOneElement(kElementEMail, "a@example.jp", -1, SEARCH_FORWARD));
  EXPECT_EQ("山田", name);
  EXPECT_FALSE(FileExists((Data() + "/import.tmp").c_str()));
}

INSTANTIATE_TEST_SUITE_P(Files, ImportEncodingTest, testing::ValuesIn(kEncodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A real environment opened and closed through the session, as the program
// does, so the check against the kept generations runs at every open.
class ReplaceImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder under /tmp holding the program ini and an environment named
    // Shop. marker_ is the Shop.env path that Session opens.
    char tmpl[] = "/tmp/kestrel-import-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    ini_ = std::make_unique<ProgramIni>(dir_ + "/Kestrel.ini");
    ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment("Shop", dir_));
    marker_ = EnvironmentCreator::MarkerPathFor("Shop", dir_);
    // The scripted prompts are also installed through SetUserPrompt, and TearDown clears them
    // before removing the folder.
    SetUserPrompt(&prompts_);
  }
  void TearDown() override {
    SetUserPrompt(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Opens the environment, runs `work` on it and closes it again.
  template <typename Work>
  void Session(Work work) {
    // Open and Close must both return 1. A failed ASSERT here returns only from Session, so the
    // caller's later steps still run.
    EnvironmentSession session(prompts_, *ini_);
    ASSERT_EQ(1, session.Open(marker_, nullptr));
    work(session);
    ASSERT_EQ(1, session.Close(false));
  }
  void Import(EnvironmentSession& s, const std::string& text, bool replace) {
    CustomerImportRequest r = Request(text, replace);
    // The import is told how many generations the environment keeps, as its ini reports them.
    r.generations = s.GetEnvironmentIni()->LoadSaveMax();
    prompts_.answers = {IDYES};
    CustomerImportOutcome outcome;
    ASSERT_EQ(IMPORT_DONE, ImportCustomers(*s.GetDatabaseEdit(), s.GetEnvManager(), r, prompts_,
                                           &outcome));
  }

  std::string dir_, marker_;
  std::unique_ptr<ProgramIni> ini_;
  ScriptedPrompts prompts_;
};

struct GenerationsCase {
  const char* name;
  int save_max;
};

const GenerationsCase kGenerationsCases[] = {{"OneGeneration", 1}, {"ThreeGenerations", 3}};

class ReplaceGenerationsTest : public ReplaceImportTest,
                               public testing::WithParamInterface<GenerationsCase> {};

TEST_P(ReplaceGenerationsTest, ReplacedCustomersDoNotComeBackAtTheNextOpen) {
  Session([&](EnvironmentSession& s) {
    // SaveSaveMax must return nonzero for the generation count to be set.
    ASSERT_NE(0, s.GetEnvironmentIni()->SaveSaveMax(GetParam().save_max));
    Import(s, "a@example.jp,山田\r\nb@example.jp,鈴木\r\n", false);
  });
  // Every kept generation now holds the old customers.
  for (int i = 0; i < GetParam().save_max; ++i) Session([](EnvironmentSession&) {});
  // Replaces customers a and b with x alone.
  Session([&](EnvironmentSession& s) { Import(s, "x@example.jp,新井\r\n", true); });

  // Only boxes shown at the final open are counted.
  prompts_.shown.clear();
  Session([&](EnvironmentSession& s) {
    // Neither a nor b may come back, not even as deleted customers, since Addresses includes
    // deleted customers.
    EXPECT_EQ((std::vector<std::string>{"x@example.jp"}), Addresses(*s.GetDatabaseEdit(), true));
  });
  // Any box shown while the environment opens fails the test.
  for (const Shown& box : prompts_.shown) ADD_FAILURE() << "unexpected box: " << box.caption;
}

INSTANTIATE_TEST_SUITE_P(Kept, ReplaceGenerationsTest, testing::ValuesIn(kGenerationsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
