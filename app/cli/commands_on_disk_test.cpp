// kestrel-cli run as a user runs it: the built program in a child process,
// on environments in temporary folders, with no terminal on its standard
// input (so every question takes its default answer unless --yes or --no is
// given). Arguments and files are written here in Shift-JIS and turned into
// UTF-8 where a case says so; the program's output (UTF-8) is read back as
// Shift-JIS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "engine/fake_keyring_test_support.h"
#include "engine/list_unsubscribe.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/services_test_support.h"
#include "storage/system_option.h"
#include "transport/transport_options.h"

// The child's environment is copied from this process's own, minus the variables Bare overrides.
extern char** environ;

// PasswordSetTest calls this directly, so `options` runs inside this process against an in-process
// session and the test keyring.
int RunOptionsGroup(CliContext& ctx, const std::vector<std::string>& args);

namespace {

// Parameterised cases print as their names.
template <typename Case, typename = decltype(&Case::name)>
std::ostream& operator<<(std::ostream& os, const Case& c) {
  // The second template parameter drops this overload for types without a `name` member. The
  // overload therefore never competes with CliRun's printer or with the cases that have no name.
  return os << c.name;
}

using services_test::Rows;

// `code` stays -1 when fork or waitpid fails, so a launch that never ran cannot match any expected
// exit code.
struct CliRun {
  int code = -1;
  std::string out;  // Shift-JIS
  std::string err;  // Shift-JIS
};

std::ostream& operator<<(std::ostream& os, const CliRun& r) {
  // The output is turned back into UTF-8 so that a failed expectation prints readable text.
  return os << "exit " << r.code << "\nstdout:\n" << Utf8FromSjis(r.out) << "stderr:\n" << Utf8FromSjis(r.err);
}

// The read status is ignored. A test that needs a file to exist checks that on its own, as
// ExportWithoutYesAsksAndWritesNothing does.
std::string Slurp(const std::string& path) {
  std::string text;
  ReadWholeFile(path.c_str(), &text);
  return text;
}

// A table printed with --format tsv: the header names the columns.
struct Table {
  std::vector<std::string> columns;
  Rows rows;
  // A row shorter than the header gives "" for the missing cell, and an unknown name gives an
  // empty vector. Example: columns {id,email} with rows {"0","a"} and {"1"} give Column("email")
  // == {"a",""}.
  std::vector<std::string> Column(const std::string& name) const {
    std::vector<std::string> out;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] != name) continue;
      for (const auto& row : rows) out.push_back(c < row.size() ? row[c] : "");
    }
    return out;
  }
};

// Always returns at least one piece and keeps empty ones. "a,,b" gives {"a","","b"}, and a
// trailing separator adds a final "" that the parsers below skip.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The first non-empty line becomes the header and every later non-empty line a row. Nothing is
// unquoted, so a tab inside a value would split it.
Table ParseTsv(const std::string& out) {
  Table t;
  for (const std::string& line : Split(out, '\n')) {
    if (line.empty()) continue;
    if (t.columns.empty()) {
      t.columns = Split(line, '\t');
    } else {
      t.rows.push_back(Split(line, '\t'));
    }
  }
  return t;
}

// A record printed with --format tsv: "key\tvalue" lines (a key may repeat).
std::multimap<std::string, std::string> ParseRecord(const std::string& out) {
  std::multimap<std::string, std::string> r;
  for (const std::string& line : Split(out, '\n')) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) r.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  return r;
}

std::string Field(const std::multimap<std::string, std::string>& r, const std::string& key) {
  auto it = r.find(key);
  return it == r.end() ? "<none>" : it->second;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class CliOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so `tmpl` then holds the new folder's path. The ASSERT
    // stops the test before anything runs outside a private folder.
    char tmpl[] = "/tmp/kestrel-cli-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    // Every test starts with an environment named "Shop", which DataFolder relies on.
    marker_ = CreateEnvironment("Shop");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // `env create` in the test folder; the marker path it prints.
  std::string CreateEnvironment(const std::string& name) {
    // `env create` runs before any marker exists, so it goes through Bare, without the `-e` that
    // Cli adds.
    const CliRun r = Bare({"env", "create", dir_, name});
    EXPECT_EQ(0, r.code) << r;
    return Trimmed(r.out);
  }

  // Runs kestrel-cli with `args` (Shift-JIS) as they are.
  CliRun Bare(const std::vector<std::string>& args) {
    // The program path is argv[0] and also the file execve runs. The arguments become UTF-8
    // because the program reads UTF-8 arguments.
    std::vector<std::string> words = {KESTREL_CLI_PATH};
    for (const std::string& a : args) words.push_back(Utf8FromSjis(a));
    std::vector<char*> argv;
    // The pointers go into `words`, which outlives the child's execve because the child never
    // returns from this function.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    // XDG_CONFIG_HOME and HOME point into the test folder and LANG is fixed to C.UTF-8, so every
    // run sees the same configuration folder and locale.
    std::vector<std::string> env_words = {"XDG_CONFIG_HOME=" + dir_ + "/config", "HOME=" + dir_,
                                          "LANG=C.UTF-8"};
    // Any inherited LC_ variable is dropped as well, because under POSIX it would override LANG
    // for its category.
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("XDG_CONFIG_HOME=", 0) != 0 && v.rfind("HOME=", 0) != 0 &&
          v.rfind("LANG=", 0) != 0 && v.rfind("LC_", 0) != 0) {
        env_words.push_back(v);
      }
    }
    std::vector<char*> envp;
    for (std::string& w : env_words) envp.push_back(&w[0]);
    envp.push_back(nullptr);
    // Both files are truncated on each run, so a CliRun holds only its own output even though
    // every run shares these two paths.
    const std::string out_path = dir_ + "/stdout.txt", err_path = dir_ + "/stderr.txt";

    const pid_t pid = fork();
    if (pid == 0) {
      // Standard input is /dev/null, so no question finds a terminal. 126 marks a failed
      // redirection or chdir and 127 a failed execve, apart from the program's own codes.
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Changing into the test folder makes relative file names such as "people.csv" in the
      // exit-code cases resolve to files written by WriteFile.
      if (in < 0 || out < 0 || err < 0 || chdir(dir_.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    CliRun r;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
    // A child killed by a signal reports 128 plus the signal number, as shells do.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The output is turned into Shift-JIS so that tests compare it against this file's Shift-JIS
    // literals.
    r.out = SjisFromUtf8(Slurp(out_path));
    r.err = SjisFromUtf8(Slurp(err_path));
    return r;
  }
  // Runs kestrel-cli on the test's environment.
  CliRun Cli(std::vector<std::string> args, const std::string& marker = "") {
    // `-e` and the marker go first, ahead of any global option the caller passes such as `--yes`.
    // An empty marker means the test's own "Shop" environment.
    args.insert(args.begin(), {"-e", marker.empty() ? marker_ : marker});
    return Bare(args);
  }
  // Runs a command that must succeed; its standard output.
  std::string Ok(const std::vector<std::string>& args, const std::string& marker = "") {
    const CliRun r = Cli(args, marker);
    // EXPECT rather than ASSERT: a failing command is reported, and the test continues with
    // whatever output it gave.
    EXPECT_EQ(0, r.code) << r;
    return r.out;
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // Writing the same name again replaces the file, so people.csv and new.csv are reused across
    // calls.
    EXPECT_EQ(0, WriteFileAtomically(path.c_str(), bytes));
    return path;
  }
  // Imports "address,family name,given name,postal code" lines (CP932).
  void ImportCustomers(const std::string& csv, const std::string& marker = "") {
    // Each --map pair is element=field: element 1 from field 1 and so on, with element 9, the
    // postal code, from field 4. The range conditions in the address-list cases filter on element
    // 9.
    Ok({"customers", "import", WriteFile("people.csv", csv), "--map", "1=1,2=2,3=3,9=4"}, marker);
  }
  Table Customers(const std::string& marker = "") {
    // --deleted lists deleted customers too, so the deleted ones stay visible in each table the
    // tests read.
    return ParseTsv(Ok({"customers", "list", "--deleted", "--format", "tsv"}, marker));
  }
  // Only the "Shop" environment's folder. Other environments created with CreateEnvironment live
  // beside it under their own names.
  std::string DataFolder() const { return dir_ + "/Shop"; }

  std::string dir_;
  std::string marker_;
};

// ---------------------------------------------------------------- import

struct ImportCase {
  const char* name;
  // The bytes go to disk unchanged: Shift-JIS literals for the CP932 cases, and Utf8FromSjis
  // output with or without a BOM for the UTF-8 ones.
  std::string file;  // as written to disk
  std::vector<std::string> options;
  // The whole expected email column in list order. An empty vector would mean nothing was
  // imported.
  std::vector<std::string> emails;
  std::vector<std::string> family_names;
  // Substrings that must appear on standard error. The import still exits 0 when some lines are
  // faulty.
  std::vector<std::string> stderr_has;
};

// CRLF line ends. With the two columns mapped, this gives customers a (山田) and b (鈴木).
const char kCp932Lines[] = "a@example.jp,山田,太郎\r\nb@example.jp,鈴木,花子\r\n";

// The left side of --map may be an element's display name, and --map may repeat. Faulty lines are
// numbered from the file's first line, counting a skipped header. The address "wrong" and the
// postal code "12a" make a line faulty, while "123" is taken. A character Shift-JIS cannot hold is
// reported as [U+1F600].
const ImportCase kImportCases[] = {
    {"Cp932ByNumber", kCp932Lines, {"--map", "1=1,2=2,3=3"},
     {"a@example.jp", "b@example.jp"}, {"山田", "鈴木"}, {}},
    {"Utf8ByName", Utf8FromSjis(kCp932Lines), {"--map", "メールアドレス=1,名前(姓)=2"},
     {"a@example.jp", "b@example.jp"}, {"山田", "鈴木"}, {}},
    {"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + Utf8FromSjis(kCp932Lines), {"--map", "1=1,2=2"},
     {"a@example.jp", "b@example.jp"}, {"山田", "鈴木"}, {}},
    {"ColumnsInAnotherOrder", "山田,x,a@example.jp\n", {"--map", "2=1", "--map", "1=3"},
     {"a@example.jp"}, {"山田"}, {}},
    {"TabsAndAHeaderLine", "メール\t姓\na@example.jp\t山田\n", {"--map", "1=1,2=2", "--sep", "tab", "--skip-first"},
     {"a@example.jp"}, {"山田"}, {}},
    {"OtherSeparatorAndQuote", "a@example.jp;'山田;本家'\n", {"--map", "1=1,2=2", "--sep", ";", "--quote", "'"},
     {"a@example.jp"}, {"山田;本家"}, {}},
    {"FaultyLinesByNumber", "a@example.jp,山田,123\r\nwrong,x,1\r\nb@example.jp,鈴木,12a\r\n",
     {"--map", "1=1,2=2,9=3"}, {"a@example.jp"}, {"山田"},
     {"2行目を取り込めませんでした：wrong,x,1", "3行目を取り込めませんでした：b@example.jp,鈴木,12a"}},
    {"FaultyLineNumbersCountTheSkippedHeader", "mail,name\nwrong,x\nb@example.jp,鈴木\n",
     {"--map", "1=1,2=2", "--skip-first"}, {"b@example.jp"}, {"鈴木"},
     {"2行目を取り込めませんでした：wrong,x"}},
    // A character Shift-JIS cannot hold (U+1F600) spoils its line only.
    {"Utf8LineShiftJisCannotHoldIsFaulty",
     "\xEF\xBB\xBF" + Utf8FromSjis("a@example.jp,山田\r\n") + "b@example.jp,\xF0\x9F\x98\x80\r\n" +
         Utf8FromSjis("c@example.jp,鈴木\r\n"),
     {"--map", "1=1,2=2"}, {"a@example.jp", "c@example.jp"}, {"山田", "鈴木"},
     {"2行目を取り込めませんでした：b@example.jp,[U+1F600]"}},
    {"Utf8HeaderWithMarkSkipped", "\xEF\xBB\xBF" + Utf8FromSjis("メール,姓\na@example.jp,山田\n"),
     {"--map", "1=1,2=2", "--skip-first"}, {"a@example.jp"}, {"山田"}, {}},
    {"EncodingNamed", Utf8FromSjis(kCp932Lines), {"--map", "1=1,2=2", "--encoding", "utf8"},
     {"a@example.jp", "b@example.jp"}, {"山田", "鈴木"}, {}},
};

class ImportTest : public CliOnDiskTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(ImportTest, ReadsTheFileAsAssigned) {
  const ImportCase& c = GetParam();
  std::vector<std::string> args = {"customers", "import", WriteFile("in.csv", c.file)};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const CliRun r = Cli(args);
  // Even with faulty lines the command must succeed. Only the reported lines are left out of the
  // table.
  EXPECT_EQ(0, r.code) << r;
  for (const std::string& s : c.stderr_has) EXPECT_NE(std::string::npos, r.err.find(s)) << r;
  const Table t = Customers();
  EXPECT_EQ(c.emails, t.Column("email"));
  EXPECT_EQ(c.family_names, t.Column("family_name"));
}

// Each case's name becomes its test name, for example
// Files/ImportTest.ReadsTheFileAsAssigned/Cp932ByNumber.
INSTANTIATE_TEST_SUITE_P(Files, ImportTest, testing::ValuesIn(kImportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliOnDiskTest, ImportPrintsTheEncodingAndTakesTheOneNamed) {
  // A UTF-8 file with a BOM. Detection names it, and the first import then reads the family name
  // correctly.
  const std::string file = WriteFile("utf8.csv", "\xEF\xBB\xBF" + Utf8FromSjis("a@example.jp,山田\r\n"));
  const CliRun detected = Cli({"customers", "import", file, "--map", "1=1,2=2"});
  ASSERT_EQ(0, detected.code) << detected;
  EXPECT_NE(std::string::npos, detected.out.find("文字コード：自動判定：UTF-8 (BOM付き)")) << detected;
  EXPECT_EQ((std::vector<std::string>{"山田"}), Customers().Column("family_name"));
  // Named Shift-JIS, the same bytes are not that name.
  const CliRun named = Cli({"customers", "import", file, "--map", "1=1,2=2", "--encoding", "sjis"});
  EXPECT_NE(std::string::npos, named.out.find("文字コード：Shift-JIS (指定)")) << named;
  EXPECT_NE((std::vector<std::string>{"山田"}), Customers().Column("family_name"));
}

TEST_F(CliOnDiskTest, ReplaceImportNeedsYesAndThenReplaces) {
  ImportCustomers("a@example.jp,山田\r\n");
  const std::string file = WriteFile("new.csv", "x@example.jp,新井\r\n");
  // Without --yes the replace question takes its default answer, No. The command exits 3 and the
  // existing customer stays.
  const CliRun refused = Cli({"customers", "import", file, "--map", "1=1,2=2", "--replace"});
  EXPECT_EQ(3, refused.code) << refused;
  EXPECT_EQ((std::vector<std::string>{"a@example.jp"}), Customers().Column("email"));
  Ok({"--yes", "customers", "import", file, "--map", "1=1,2=2", "--replace"});
  EXPECT_EQ((std::vector<std::string>{"x@example.jp"}), Customers().Column("email"));
  // Opening again (the check against the kept generations) keeps it so.
  Ok({"env", "open"});
  EXPECT_EQ((std::vector<std::string>{"x@example.jp"}), Customers().Column("email"));
}

// ---------------------------------------------------------------- export

// Elements 1-21 and the extra attributes of an export line (fields 2-22
// and 23-42): everything but the ID and the two dates.
std::string ImportMapOfExport() {
  std::string map;
  for (int e = 1; e <= 21; ++e) map += std::to_string(e) + "=" + std::to_string(e + 1) + ",";
  for (int e = 28; e <= 47; ++e) map += std::to_string(e) + "=" + std::to_string(e - 5) + ",";
  map.pop_back();
  return map;
}

// The fields of each export line without the ID and the dates.
std::vector<std::string> ExportedPeople(const std::string& text) {
  // Every export line must end in CR before the LF split. From `"7","a","b","d1","d2"` it keeps
  // `","a","b`: from the separator after the first field up to the separator before the
  // second-to-last field. The result is compared across environments whose IDs and dates differ.
  std::vector<std::string> people;
  for (std::string line : Split(text, '\n')) {
    if (line.empty()) continue;
    EXPECT_EQ('\r', line.back());
    line.pop_back();
    const size_t first = line.find("\",\"");
    const size_t dates = line.rfind("\",\"", line.rfind("\",\"") - 1);
    people.push_back(line.substr(first, dates - first));
  }
  return people;
}

struct ExportCase {
  // Passed to --mode as text.
  const char* mode;
  std::vector<std::string> emails;  // in the export
  std::vector<std::string> options;
  // Added to the test name, so the two mode-2 cases are told apart.
  const char* suffix;               // of the case's name
};

// After the setup deletes b and sets c's DM to N, mode 0 gives the undeleted a and c, mode 1 only
// the deleted b, and mode 2 all three. The setting on c does not remove it from mode 0.
const ExportCase kExportCases[] = {
    {"0", {"a@example.jp", "c@example.jp"}, {}, ""},
    {"1", {"b@example.jp"}, {}, ""},
    {"2", {"a@example.jp", "b@example.jp", "c@example.jp"}, {}, ""},
    {"2", {"a@example.jp", "b@example.jp", "c@example.jp"}, {"--encoding", "utf8"}, "Utf8"},
};

class ExportTest : public CliOnDiskTest, public testing::WithParamInterface<ExportCase> {};

TEST_P(ExportTest, ExportImportedIntoAFreshEnvironmentGivesTheSameCustomers) {
  const ExportCase& c = GetParam();
  // b's given name holds a comma and doubled quotes, so the round trip also covers CSV quoting.
  // c's given name is empty.
  ImportCustomers("a@example.jp,山田,太郎,100\r\nb@example.jp,鈴木,\"花子, \"\"はな\"\"\",200\r\n"
                  "c@example.jp,佐藤,,300\r\n");
  Ok({"customers", "edit", "2", "--set", "DM送付可否=N"});
  // The second listed ID is b's, the second customer imported.
  Ok({"customers", "delete", Customers().Column("id")[1]});
  const std::string exported = dir_ + "/export.csv";
  std::vector<std::string> args = {"--yes", "customers", "export", exported, "--mode", c.mode};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const CliRun r = Cli(args);
  ASSERT_EQ(0, r.code) << r;
  std::string text = Slurp(exported);
  if (!c.options.empty()) {
    // Only the UTF-8 case has options. Its export must start with a BOM, which is stripped before
    // the text is turned into Shift-JIS to compare against the second, Shift-JIS export.
    ASSERT_EQ("\xEF\xBB\xBF", text.substr(0, 3));
    text = SjisFromUtf8(text.substr(3));
  }

  const std::string fresh = CreateEnvironment("Fresh");
  // The export is imported into a second environment through the full map. Re-exporting everything
  // there must give the same people, field for field, apart from ID and dates.
  Ok({"customers", "import", exported, "--map", ImportMapOfExport()}, fresh);
  EXPECT_EQ(c.emails, Customers(fresh).Column("email"));
  Ok({"--yes", "customers", "export", dir_ + "/again.csv", "--mode", "2"}, fresh);
  EXPECT_EQ(ExportedPeople(text), ExportedPeople(Slurp(dir_ + "/again.csv")));
}

INSTANTIATE_TEST_SUITE_P(Modes, ExportTest, testing::ValuesIn(kExportCases),
                         [](const auto& info) { return std::string("Mode") + info.param.mode + info.param.suffix; });

TEST_F(CliOnDiskTest, SpreadsheetSafeExportQuotesFormulaStarts) {
  // The family name starts with "=" and the given name with "@".
  ImportCustomers("a@example.jp,=1+2,@x,100\r\n");
  const std::string plain = dir_ + "/plain.csv", safe = dir_ + "/safe.csv";
  Ok({"--yes", "customers", "export", plain});
  Ok({"--yes", "customers", "export", safe, "--spreadsheet-safe"});
  // A plain export keeps the values as they are. --spreadsheet-safe puts an apostrophe before each
  // value that starts with = or @.
  EXPECT_NE(std::string::npos, Slurp(plain).find("\"a@example.jp\",\"=1+2\",\"@x\",")) << Slurp(plain);
  EXPECT_NE(std::string::npos, Slurp(safe).find("\"a@example.jp\",\"'=1+2\",\"'@x\",")) << Slurp(safe);
}

TEST_F(CliOnDiskTest, ExportWithoutYesAsksAndWritesNothing) {
  ImportCustomers("a@example.jp,山田\r\n");
  // The export question defaults to No without a terminal. The command exits 3 and the file is
  // never created.
  const CliRun r = Cli({"customers", "export", dir_ + "/export.csv"});
  EXPECT_EQ(3, r.code) << r;
  EXPECT_FALSE(FileExists((dir_ + "/export.csv").c_str()));
}

// ---------------------------------------------------------------- backup

TEST_F(CliOnDiskTest, RestoreBringsBackWhatAReplaceRemoved) {
  ImportCustomers("a@example.jp,山田\r\nb@example.jp,鈴木\r\n");
  const std::string backup = dir_ + "/customers.dat";
  // The backup holds a and b with IDs 0 and 1, before the replace below removes them both.
  Ok({"customers", "backup", backup});
  Ok({"--yes", "customers", "import", WriteFile("new.csv", "b@example.jp,別人\r\nx@example.jp,新井\r\n"),
      "--map", "1=1,2=2", "--replace"});

  // restore prints the path of a report it writes beside the backup. The report's name starts with
  // "customers_dat_", the environment name and an underscore.
  const std::string report = Trimmed(Ok({"customers", "restore", backup}));
  // a comes back with its old ID; b's address is taken by the new customer.
  const Table t = Customers();
  const std::vector<std::string> emails = t.Column("email");
  EXPECT_EQ((std::multiset<std::string>{"a@example.jp", "b@example.jp", "x@example.jp"}),
            std::multiset<std::string>(emails.begin(), emails.end()));
  // The first listed row is a again, with its old ID 0.
  EXPECT_EQ("0", t.Column("id")[0]);
  EXPECT_EQ(0u, report.rfind(dir_ + "/customers_dat_Shop_", 0)) << report;
  const std::string text = Slurp(report);
  EXPECT_NE(std::string::npos, text.find("【復旧した個人情報ID】\r\n0\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find("【同じメールアドレスが存在したため復旧しなかった個人情報ID】\r\n1"))
      << text;

  const CliRun again = Cli({"customers", "restore", WriteFile("broken.dat", "not a backup")});
  // A file that is not a backup fails with exit 1, not a usage error.
  EXPECT_EQ(1, again.code) << again;
}

// ---------------------------------------------------------------- address lists

struct ListCase {
  const char* name;
  // Each condition is tab:element:test:values. E matches any of a comma list, !E negates it, and R
  // is an inclusive range written a:b or a..b, so 150..250 takes 150, 200 and 250. Conditions in
  // one tab must all hold, different tabs add their matches together, and no condition takes
  // everyone.
  std::vector<std::string> conditions;
  // Expected in ascending ID order, as `show` joins them.
  std::vector<std::string> members;  // customer IDs
};

// Customers 0 山田 100, 1 鈴木 150, 2 佐藤 200, 3 山田 250.
const ListCase kListCases[] = {
    {"NoConditionsTakesEveryone", {}, {"0", "1", "2", "3"}},
    {"ValueTest", {"0:2:E:山田"}, {"0", "3"}},
    {"ValueTestByNameWithTwoValues", {"0:名前(姓):E:鈴木,佐藤"}, {"1", "2"}},
    {"NegatedValueTest", {"0:2:!E:山田"}, {"1", "2"}},
    {"RangeTest", {"0:9:R:120:220"}, {"1", "2"}},
    {"RangeWithDots", {"0:9:R:150..250"}, {"1", "2", "3"}},
    {"ConditionsOfATabAllHold", {"0:2:E:山田", "0:9:R:200:300"}, {"3"}},
    {"TabsAreAddedTogether", {"0:2:E:鈴木", "1:9:R:200:200"}, {"1", "2"}},
};

class AddressListTest : public CliOnDiskTest, public testing::WithParamInterface<ListCase> {};

TEST_P(AddressListTest, ExtractionSelectsTheMembers) {
  const ListCase& c = GetParam();
  ImportCustomers("a@example.jp,山田,,100\r\nb@example.jp,鈴木,,150\r\nc@example.jp,佐藤,,200\r\n"
                  "d@example.jp,山田,,250\r\n");
  std::vector<std::string> args = {"addresslists", "new", "名簿"};
  for (const std::string& cond : c.conditions) args.insert(args.end(), {"--condition", cond});
  // `addresslists new` prints only the new list's ID. `extract` then prints the member count.
  const std::string id = Trimmed(Ok(args));
  const CliRun r = Cli({"addresslists", "extract", id});
  ASSERT_EQ(0, r.code) << r;
  EXPECT_EQ(std::to_string(c.members.size()), Trimmed(r.out));
  const auto shown = ParseRecord(Ok({"addresslists", "show", id, "--format", "tsv"}));
  std::string joined;
  for (const std::string& m : c.members) joined += (joined.empty() ? "" : ",") + m;
  EXPECT_EQ(joined, Field(shown, "member_ids"));
  // `show` prints one "condition" line for each condition given.
  EXPECT_EQ(c.conditions.size(), shown.count("condition"));
}

INSTANTIATE_TEST_SUITE_P(Conditions, AddressListTest, testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- mails

class MailTest : public CliOnDiskTest {
 protected:
  void SetUp() override {
    CliOnDiskTest::SetUp();
    // Three customers. The second address is the one the HTML case drops as mobile.
    ImportCustomers("a@example.jp,山田\r\nb@docomo.ne.jp,鈴木\r\nc@example.jp,佐藤\r\n");
    list_ = Trimmed(Ok({"addresslists", "new", "全員"}));
    // The list is extracted before any mail uses it, so it already has three members.
    Ok({"addresslists", "extract", list_});
    // A UTF-8 body with CRLF lines and a placeholder, left in the text the mail stores.
    body_ = WriteFile("body.txt", Utf8FromSjis("<%名前(姓)%>様\r\nいつもありがとうございます\r\n"));
  }
  std::string NewMail(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"mail", "new", "--subject", "<%名前(姓)%>様へのお知らせ",
                                     "--body-file", body_};
    args.insert(args.end(), extra.begin(), extra.end());
    // `mail new` prints only the new mail's ID.
    return Trimmed(Ok(args));
  }
  std::multimap<std::string, std::string> Show(const std::string& id) {
    return ParseRecord(Ok({"mail", "show", id, "--format", "tsv"}));
  }
  std::string list_, body_;
};

struct NewMailCase {
  const char* name;
  std::vector<std::string> extra;
  // The pending_recipients count as `show` prints it.
  const char* pending;
  // Two flag characters. The HTML case has Y second and the history copy Y first.
  const char* flags;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The stored body shows each CRLF line end as two spaces. --terminal 1 sends the following subject
// and body to the _1 fields. The HTML mail has two recipients because the mobile address is left
// out.
const NewMailCase kNewMailCases[] = {
    {"TextMailToEveryone", {}, "3", "NN",
     {{"subject_0", "<%名前(姓)%>様へのお知らせ"},
      {"body_0", "<%名前(姓)%>様  いつもありがとうございます  "}}},
    {"MobileBodyOfItsOwn", {"--terminal", "1", "--subject", "<%名前(名)%>さん", "--body-file", "mobile.txt"},
     "3", "NN", {{"subject_1", "<%名前(名)%>さん"}, {"body_1", "短い本文<%名前(姓)%>"}}},
    {"HtmlMailLeavesOutMobileAddresses", {"--html-file", "page.html"}, "2", "NY", {}},
};

class NewMailTest : public MailTest, public testing::WithParamInterface<NewMailCase> {};

TEST_P(NewMailTest, SavesTextsAndRecipients) {
  const NewMailCase& c = GetParam();
  // mobile.txt is written in Shift-JIS as it is and page.html in UTF-8, so both accepted encodings
  // of a body file are used.
  WriteFile("mobile.txt", "短い本文<%名前(姓)%>");
  WriteFile("page.html", Utf8FromSjis("<p><%名前(姓)%>様</p>"));
  std::vector<std::string> extra = c.extra;
  // --to-list comes after the case's own options, so a --terminal option does not precede it.
  extra.insert(extra.end(), {"--to-list", list_});
  const auto shown = Show(NewMail(extra));
  EXPECT_EQ("全員", Field(shown, "destination"));
  EXPECT_EQ("D", Field(shown, "state"));
  EXPECT_EQ(c.pending, Field(shown, "pending_recipients"));
  EXPECT_EQ(c.flags, Field(shown, "flags"));
  for (const auto& f : c.fields) EXPECT_EQ(f.second, Field(shown, f.first)) << f.first;
}

INSTANTIATE_TEST_SUITE_P(Kinds, NewMailTest, testing::ValuesIn(kNewMailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailTest, BodyThatShiftJisCannotHoldIsRefused) {
  const std::string emoji = WriteFile("emoji.txt", "ok\n\xF0\x9F\x98\x80\n");
  const CliRun r = Cli({"mail", "new", "--subject", "s", "--body-file", emoji, "--to-list", list_});
  EXPECT_EQ(1, r.code) << r;
  EXPECT_NE(std::string::npos, r.err.find("2行目の文字 U+1F600")) << r;
  // A body that is refused leaves no mail behind, not even a draft.
  EXPECT_TRUE(ParseTsv(Ok({"mail", "list", "--format", "tsv"})).rows.empty());
}

TEST_F(MailTest, CopyFromHistoryTakesTheDeliveredCustomers) {
  const std::string source = NewMail({"--to-list", list_});
  // As a send run leaves it: customer 0 delivered, 1 failed, 2 delivered.
  services_test::WriteTable(DataFolder() + "/MAIL/" + source + "/hist" + source + ".dat",
                            {{"0", "C", "0", "N", "<m0@x>", "2024/05/01 10:00:00"},
                             {"1", "E", "1", "N", "<m1@x>", "2024/05/01 10:00:00"},
                             {"2", "C", "0", "N", "<m2@x>", "2024/05/01 10:00:00"}},
                            6);
  // Customer 2 was delivered but is deleted now, so the copy must skip it.
  Ok({"customers", "delete", "2"});

  // Copying from the history keeps only customers whose row says C and who still exist. That
  // leaves customer 0, and the destination text names the source mail.
  const auto copied = Show(NewMail({"--copy-history", source}));
  EXPECT_EQ("全員(メールID" + source + "の履歴から生成)", Field(copied, "destination"));
  EXPECT_EQ("1", Field(copied, "pending_recipients"));  // 0 only: 2 is deleted now
  EXPECT_EQ('Y', Field(copied, "flags")[0]);

  // `mail copy` asks whether to use the history (Yes by default); No
  // leaves the mail without recipients, so nothing is saved.
  const CliRun refused = Cli({"--no", "mail", "copy", source});
  // --no answers the history question, the mail would have no recipients, and the command exits 3
  // without saving.
  EXPECT_EQ(3, refused.code) << refused;
  // With the default Yes the copy gets the same single recipient, and the body below shows the
  // texts are copied too.
  const std::string again = Trimmed(Ok({"mail", "copy", source}));
  EXPECT_EQ("1", Field(Show(again), "pending_recipients"));
  EXPECT_EQ(Field(Show(source), "body_0"), Field(Show(again), "body_0"));
}

struct ReserveCase {
  const char* name;
  const char* when;
  int code;
  const char* printed;  // the reserved time, when done
  const char* state;
};

// A time is rounded up to the next ten minutes (09:03 becomes 09:10:00) and kept when already on a
// ten-minute mark. A past time fails with 1, and text that is no date or an impossible one is a
// usage error, 2. Only a successful reservation moves the mail from D to W.
const ReserveCase kReserveCases[] = {
    {"RoundedUpToTenMinutes", "2099/05/06 09:03", 0, "2099/05/06 09:10:00", "W"},
    {"OnTenMinutesKept", "2099/05/06 09:30", 0, "2099/05/06 09:30:00", "W"},
    {"PastRefused", "2001/01/01 10:00", 1, nullptr, "D"},
    {"NoDateIsUsage", "tomorrow", 2, nullptr, "D"},
    {"ImpossibleDateIsUsage", "2099/02/30 10:00", 2, nullptr, "D"},
};

class ReserveTest : public MailTest, public testing::WithParamInterface<ReserveCase> {};

TEST_P(ReserveTest, ReservesAndUnreserves) {
  const ReserveCase& c = GetParam();
  const std::string id = NewMail({"--to-list", list_});
  const CliRun r = Cli({"mail", "reserve", id, c.when});
  EXPECT_EQ(c.code, r.code) << r;
  if (c.printed != nullptr) {
    EXPECT_EQ(c.printed, Trimmed(r.out));
  }
  const auto shown = Show(id);
  // A refused reservation leaves the mail a draft.
  EXPECT_EQ(c.state, Field(shown, "state"));
  if (c.printed != nullptr) {
    EXPECT_EQ(c.printed, Field(shown, "reserved"));
  }
  const CliRun back = Cli({"mail", "unreserve", id});
  // Unreserving a mail that was never reserved fails with 1. Either way the mail ends as a draft.
  EXPECT_EQ(c.code == 0 ? 0 : 1, back.code) << back;
  EXPECT_EQ("D", Field(Show(id), "state"));
}

INSTANTIATE_TEST_SUITE_P(Times, ReserveTest, testing::ValuesIn(kReserveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailTest, MailWithoutRecipientsCannotBeReserved) {
  // No customer has the family name "該当なし", so extraction leaves this list empty.
  const std::string empty = Trimmed(Ok({"addresslists", "new", "誰も", "--condition", "0:2:E:該当なし"}));
  Ok({"addresslists", "extract", empty});
  // Creating the mail still succeeds. Only the reservation checks for recipients.
  const std::string id = NewMail({"--to-list", empty});
  const CliRun r = Cli({"mail", "reserve", id, "2099/05/06 09:00"});
  EXPECT_EQ(1, r.code) << r;
  EXPECT_NE(std::string::npos, r.err.find("送信先がありません")) << r;
}

struct ViewCase {
  const char* view;
  const char* format;
  std::vector<std::string> ids;
};

// Mail 0 a draft, mail 1 waiting.
const ViewCase kViewCases[] = {
    {"all", "tsv", {"0", "1"}},  {"drafts", "tsv", {"0"}}, {"waiting", "tsv", {"1"}},
    {"sent", "tsv", {}},         {"all", "json", {"0", "1"}}, {"waiting", "json", {"1"}},
};

class MailListTest : public MailTest, public testing::WithParamInterface<ViewCase> {};

TEST_P(MailListTest, ViewsChooseByState) {
  const ViewCase& c = GetParam();
  // Two drafts, 0 and 1. Reserving mail 1 far ahead puts it in the waiting view.
  ASSERT_EQ("0", NewMail({"--to-list", list_}));
  ASSERT_EQ("1", NewMail({"--to-list", list_}));
  Ok({"mail", "reserve", "1", "2099/01/01 00:00"});
  const std::string out = Ok({"mail", "list", "--view", c.view, "--format", c.format});
  std::vector<std::string> ids;
  if (std::string(c.format) == "tsv") {
    ids = ParseTsv(out).Column("id");
  } else {
    EXPECT_EQ('[', out.front()) << out;
    // Each ID is read from after `{"id": "`, which is 8 characters. `[{"id": "1", …}]` gives "1".
    for (size_t at = out.find("{\"id\": \""); at != std::string::npos; at = out.find("{\"id\": \"", at + 1)) {
      ids.push_back(out.substr(at + 8, out.find('"', at + 8) - at - 8));
    }
    // Every '{' must begin such an object, so the output has no objects without an ID first.
    EXPECT_EQ(ids.size(), static_cast<size_t>(std::count(out.begin(), out.end(), '{')));
  }
  EXPECT_EQ(c.ids, ids);
}

INSTANTIATE_TEST_SUITE_P(Views, MailListTest, testing::ValuesIn(kViewCases),
                         [](const auto& info) {
                           // Gives test names such as "waiting_json".
                           return std::string(info.param.view) + "_" + info.param.format;
                         });

// ---------------------------------------------------------------- refusals

// A list collected by an unsubscribe page: addresses in any case, tokens,
// comments; what matches no customer is reported and the rest applied.
TEST_F(CliOnDiskTest, RefusalsImportStopsMailingListedAddressesAndTokens) {
  ImportCustomers("a@example.jp,山田,太郎,101\r\nb@example.jp,鈴木,花子,102\r\n"
                  "c@example.jp,佐藤,一郎,103\r\nd@example.jp,田中,次郎,104\r\n");
  const Table before = Customers();
  const std::vector<std::string> ids = before.Column("id");
  ASSERT_EQ(4u, ids.size());
  // The unsubscribe key kept in the environment's ini, from which valid tokens are made.
  const std::string key = EnvironmentIni(DataFolder()).LoadUnsubscribeKey(false);
  ASSERT_FALSE(key.empty());
  const std::string token_c = UnsubscribeToken(key, std::stoi(ids[2]), "c@example.jp");
  std::string tampered_d = UnsubscribeToken(key, std::stoi(ids[3]), "d@example.jp");
  // The last character always changes, either 0 to 1 or anything else to 0, so the token no longer
  // matches any customer.
  tampered_d.back() = tampered_d.back() == '0' ? '1' : '0';
  // The comment and blank lines are not entries. The remaining four are a's address in other
  // letter case, c's token with surrounding spaces, an unknown address and the altered token.
  const std::string list = "# 配信停止ページ 2026-05-06\r\nA@Example.jp\r\n  " + token_c +
                           "  \r\n\r\nunknown@example.jp\r\n" + tampered_d + "\r\n";

  const CliRun r = Cli({"refusals", "import", WriteFile("stop.txt", Utf8FromSjis(list))});
  EXPECT_EQ(0, r.code) << r;
  EXPECT_EQ("受信拒否の取り込み: 4件中 2件を配信停止にしました（該当なし 2件）\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find("該当する個人情報がありません: unknown@example.jp")) << r;
  EXPECT_NE(std::string::npos, r.err.find("該当する個人情報がありません: " + tampered_d)) << r;
  // Only a and c now have DM set to N.
  EXPECT_EQ((std::vector<std::string>{"N", "Y", "N", "Y"}), Customers().Column("dm"));

  // Without a file the command is a usage error. A missing file fails with 1, and neither changes
  // any customer.
  EXPECT_EQ(2, Cli({"refusals", "import"}).code);
  const CliRun missing = Cli({"refusals", "import", dir_ + "/missing.txt"});
  EXPECT_EQ(1, missing.code) << missing;
  EXPECT_EQ((std::vector<std::string>{"N", "Y", "N", "Y"}), Customers().Column("dm"));
}

// ---------------------------------------------------------------- exit codes

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int code;
};

// 2 marks a usage error, 1 work that failed (a missing file, list or customer) and 3 a question
// answered No. Relative names resolve in the test folder, where people.csv exists.
const ExitCase kExitCases[] = {
    {"UnknownSubcommand", {"customers", "frobnicate"}, 2},
    {"ImportWithoutMap", {"customers", "import", "people.csv"}, 2},
    {"ImportWithBadMap", {"customers", "import", "people.csv", "--map", "nosuch=1"}, 2},
    {"ImportOfAMissingFile", {"customers", "import", "missing.csv", "--map", "1=1"}, 1},
    {"ExportModeOutOfRange", {"customers", "export", "x.csv", "--mode", "3"}, 2},
    {"ImportEncodingUnknown", {"customers", "import", "people.csv", "--map", "1=1", "--encoding", "latin1"}, 2},
    {"ExportEncodingAuto", {"customers", "export", "x.csv", "--encoding", "auto"}, 2},
    {"BadCondition", {"addresslists", "new", "x", "--condition", "0:2:Q:1"}, 2},
    {"MailWithoutRecipientSource", {"mail", "new", "--subject", "s", "--body-file", "people.csv"}, 2},
    {"MailToAMissingList", {"mail", "new", "--subject", "s", "--body-file", "people.csv", "--to-list", "9"}, 1},
    {"ShowOfAMissingCustomer", {"customers", "show", "99"}, 1},
    {"ReplaceRefusedWithoutYes", {"customers", "import", "people.csv", "--map", "1=1", "--replace"}, 3},
    {"ReplaceRefusedWithNo", {"--no", "customers", "import", "people.csv", "--map", "1=1", "--replace"}, 3},
};

class ExitCodeTest : public CliOnDiskTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, SaysWhatHappened) {
  ImportCustomers("a@example.jp,山田\r\n");
  const CliRun r = Cli(GetParam().args);
  EXPECT_EQ(GetParam().code, r.code) << r;
  // No failing or refused command may change the one imported customer.
  EXPECT_EQ((std::vector<std::string>{"a@example.jp"}), Customers().Column("email"));
}

INSTANTIATE_TEST_SUITE_P(Commands, ExitCodeTest, testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `options set N=-` run in this process, so that a test keyring stands in
// for the desktop's: the password goes to the keyring (the options file
// holding a reference) when there is one, else into the file, and the
// command says which; `options get` shows neither.
struct PasswordSetCase {
  const char* name;
  bool keyring;
  int index;
  // Text that the command's output must contain.
  const char* told;
};

class PasswordSetTest : public CliOnDiskTest, public testing::WithParamInterface<PasswordSetCase> {
 protected:
  // Opens the session this test passes through ctx.opaque, only if it is not open yet, exclusively
  // unless read-only. A failed Open returns null with EXIT_FAILED, as CliOpen expects of its
  // callback.
  static EnvironmentSession* OpenSession(CliContext& ctx, bool read_only, int* exit_code) {
    auto* session = static_cast<EnvironmentSession*>(ctx.opaque);
    if (!session->IsOpen() &&
        session->Open(ctx.marker, nullptr,
                      read_only ? EnvironmentSession::OPEN_READ_ONLY : EnvironmentSession::OPEN_EXCLUSIVE) != 1) {
      *exit_code = EXIT_FAILED;
      return nullptr;
    }
    return session;
  }
  // Runs `options` with `args` and one line on standard input; its exit
  // code, and its standard output (Shift-JIS) in *out.
  int Options(const std::vector<std::string>& args, const std::string& input, std::string* out) {
    // `N=-` reads the value from standard input. The single line is written to a file and put on
    // stdin with freopen, then stdin goes back to /dev/null so later code reads no leftover input.
    const std::string in_path = dir_ + "/stdin.txt";
    EXPECT_EQ(0, WriteFileAtomically(in_path.c_str(), input));
    services_test::ScriptedPrompts prompts;
    ProgramIni ini(dir_ + "/inprocess.ini");
    EnvironmentSession session(prompts, ini);
    CliContext ctx;
    ctx.marker = marker_;
    ctx.prompts = &prompts;
    ctx.open = &OpenSession;
    ctx.opaque = &session;
    EXPECT_NE(nullptr, freopen(in_path.c_str(), "r", stdin));
    testing::internal::CaptureStdout();
    const int code = RunOptionsGroup(ctx, args);
    *out = SjisFromUtf8(testing::internal::GetCapturedStdout());
    EXPECT_NE(nullptr, freopen("/dev/null", "r", stdin));
    // Closing here releases the environment before a later Cli run, which would otherwise find it
    // held.
    if (session.IsOpen()) session.Close(false);
    return code;
  }
  // Option `index` as the options file holds it.
  std::string Stored(int index) {
    EnvManager env;
    EXPECT_EQ(0, env.SetEnvVariable(marker_.c_str()));
    SystemOption options;
    EXPECT_EQ(1, options.SetEnvManager(&env));
    std::string text;
    EXPECT_EQ(0, options.GetSODataFromMemoryPinPoint(index, text));
    return text;
  }
};

TEST_P(PasswordSetTest, PasswordGoesToTheKeyringWhenThereIsOne) {
  const PasswordSetCase& c = GetParam();
  engine_test::FakeKeyring keyring(c.keyring);
  const std::string n = std::to_string(c.index);
  std::string out;
  ASSERT_EQ(0, Options({"set", n + "=-"}, "pw-secret\n", &out)) << out;
  // The command must say where the password went: the keyring, or the options file.
  EXPECT_NE(std::string::npos, out.find(c.told)) << Utf8FromSjis(out);

  const std::string stored = Stored(c.index);
  if (c.keyring) {
    // With a keyring the file holds only a reference that starts with kKeyringReferencePrefix,
    // never the password itself.
    EXPECT_EQ(0u, stored.find(kKeyringReferencePrefix)) << stored;
    EXPECT_EQ(std::string::npos, stored.find("pw-secret"));
  } else {
    EXPECT_EQ("pw-secret", stored);
  }
  // Whichever way it was kept, the password reads back.
  EnvManager env;
  ASSERT_EQ(0, env.SetEnvVariable(marker_.c_str()));
  SystemOption options;
  ASSERT_EQ(1, options.SetEnvManager(&env));
  std::string password;
  // GetPasswordOption resolves either form back to the password.
  EXPECT_EQ(0, GetPasswordOption(options, c.index, password));
  EXPECT_EQ("pw-secret", password);

  const CliRun get = Cli({"--format=tsv", "options", "get", n});
  ASSERT_EQ(0, get.code) << get;
  // `get` masks the value with asterisks and does not reveal whether a keyring holds it.
  EXPECT_NE(std::string::npos, get.out.find("\t********\n")) << get;
  EXPECT_EQ(std::string::npos, get.out.find("keyring")) << get;

  // An empty line takes the password away, from the keyring too.
  ASSERT_EQ(0, Options({"set", n + "=-"}, "\n", &out)) << out;
  EXPECT_EQ("", Stored(c.index));
  EXPECT_TRUE(keyring.secrets.empty());
}

// POP, dial-up and SMTP-auth passwords, each stored with or without a keyring.
const PasswordSetCase kPasswordSetCases[] = {
    {"PopToKeyring", true, kOptPopPassword, "キーリングに保存しました"},
    {"PopToFile", false, kOptPopPassword, "オプションファイル"},
    {"DialUpToKeyring", true, kOptDialUpPassword, "キーリングに保存しました"},
    {"SmtpToFile", false, kOptSmtpAuthPassword, "オプションファイル"},
};

INSTANTIATE_TEST_SUITE_P(Options, PasswordSetTest, testing::ValuesIn(kPasswordSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliOnDiskTest, EnvironmentHeldByAnotherProcessIsRefusedForWork) {
  ImportCustomers("a@example.jp,山田\r\n");
  services_test::ScriptedPrompts prompts;
  ProgramIni ini(dir_ + "/other.ini");
  EnvironmentSession holder(prompts, ini);
  // This process holds the environment, opened with Open's default mode, for the rest of the
  // checks.
  ASSERT_EQ(1, holder.Open(marker_, nullptr));

  const CliRun add = Cli({"customers", "add", "--set", "1=b@example.jp"});
  // Work that writes fails with exit 4 while another process holds the environment, for customers
  // and mails alike.
  EXPECT_EQ(4, add.code) << add;
  const CliRun reserve = Cli({"mail", "unreserve", "0"});
  EXPECT_EQ(4, reserve.code) << reserve;
  // Reading needs no lock.
  EXPECT_EQ((std::vector<std::string>{"a@example.jp"}), Customers().Column("email"));
  holder.Close(false);
  // Once the holder closes, the same add succeeds.
  Ok({"customers", "add", "--set", "1=b@example.jp"});
}

}  // namespace
