/*
 * Runs the address-book import end to end against a shell-script converter. Each test writes the
 * script with Converter, opens the database, then calls the import through Run. It then checks the
 * return code, the counts in the out-parameters, the converter's recorded arguments, the log file
 * and the stored customers. The failure cases share one parameterized test that expects the
 * abnormal-end reason in the log, no imported cards and the temporary output gone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "customers/database_edit.h"
#include "customers/test_environment.h"

namespace {

// The address book converter is an outside program. The tests stand in for
// it with a small shell script of their own that copies a prepared card
// file to the path given with "/d:" and records its arguments.
class FwaImportTest : public CustomerEnvTest {
 protected:
  void SetUp() override {
    CustomerEnvTest::SetUp();
    fwaPath_ = TempFile("book.fwa", "address book");
    logPath_ = dir_ + "/import.log";
    tempPath_ = env_.GetEnvRoot() + "Shop/fwaimport.tmp";  // the root ends in "//"
  }
  // Writes the converter script; `cards` (null: no output) is what it
  // leaves at the "/d:" path, `exitCode` its exit code.
  std::string Converter(const char* cards, int exitCode) {
    // Each argument goes to args.txt on its own line, so a test can compare the whole command line
    // as one string.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_ + "/args.txt'\n";
    if (cards != nullptr) {
      TempFile("cards.csv", cards);
      // Only an argument starting with "/d:" gets the cards, with that prefix stripped by the
      // shell's ${a#/d:} expansion.
      script += "for a in \"$@\"; do case \"$a\" in /d:*) cp '" + dir_ +
                "/cards.csv' \"${a#/d:}\";; esac; done\n";
    }
    script += "exit " + std::to_string(exitCode) + "\n";
    std::string path = TempFile("FMConv13.sh", script);
    // Without the execute bit the import could not start the script.
    chmod(path.c_str(), 0700);
    return path;
  }
  int Run(const std::string& converter) {
    return db_->ImportDBfromFWAFile(fwaPath_, converter, logPath_, &imported_, &faulty_, &current_,
                                    &status_);
  }

  std::string fwaPath_;
  std::string logPath_;
  std::string tempPath_;
  // Starting at -1 keeps an out-parameter the import never wrote from passing for 0.
  int imported_ = -1;
  int faulty_ = -1;
  int current_ = -1;
  std::string status_;
};

const char kHeader[] =
    "筆まめ住所録\r\n"
    "No.,e-mail,氏名,ﾌﾘｶﾞﾅ,会社名,部署名１,誕生日,〒,住所１,TEL.,TEL.2:FAX.,TEL.3:携帯,性別\r\n";

TEST_F(FwaImportTest, ImportsTheCardsAndLogsTheFaultyOnes) {
  // Customer 4 holds the same address that card 5 carries in other letter case.
  WriteCustomerFile(dbPath_, {CustomerLine(4, "Old@Example.jp", "旧")});
  Open();
  const std::string cards =
      std::string(kHeader) +
      "1,new@example.jp,山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ,㈱見本,営業部,1970/1/5,123-4567,東京都千代田区1-2,"
      "03-1234-5678,(03)1234-0000,090-1111-2222,男\r\n"
      "2,,鈴木,,,,,,,,,,\r\n"
      "3,bad@@example.jp,佐藤,,,,,,,,,,\r\n"
      "4,x@example.jp,①田中,,㈲見本Ⅱ,,,,,,,,\r\n"
      "5,OLD@example.jp,更新,,,,,,,,,,\r\n";
  // Cards 1 and 5 are taken, with card 5 updating customer 4. Cards 2 to 4 are faulty, so 2 + 3 =
  // 5 cards were read.
  EXPECT_EQ(0, Run(Converter(cards.c_str(), 0)));
  EXPECT_EQ(2, imported_);
  EXPECT_EQ(3, faulty_);
  EXPECT_EQ(5, current_);
  EXPECT_EQ("インポートを開始します", status_);
  EXPECT_FALSE(FileExists(tempPath_.c_str()));
  // The converter gets the source file, then the temporary output after "/d:", then "/Import" and
  // "/r:100000000".
  EXPECT_EQ(fwaPath_ + "\n/d:" + tempPath_ + "\n/Import\n/r:100000000\n", ReadBytes(dir_ + "/args.txt"));

  OneCustomer c;
  int id = db_->SearchCustomerOneElement(kElementEMail, "new@example.jp", -1, SEARCH_FORWARD);
  ASSERT_EQ(5, id);  // above the largest ID in memory
  ASSERT_EQ(0, db_->GetOneCustomerForEdit(c, id));
  // Half-width kana become full-width and ㈱ becomes (株). The birthday gains padding and a time,
  // the postal code and address are split, and the fax loses its parentheses. The whole name stays
  // in element 2, the consent flag 21 is "Y", and the gender column lands in 28.
  const std::pair<int, const char*> expected[] = {
      {2, "山田 太郎"}, {3, ""}, {4, "ヤマダ タロウ"}, {6, "(株)見本"}, {7, "営業部"},
      {8, "1970/01/05 00:00:00"}, {9, "123"}, {10, "4567"}, {11, "東京都"}, {12, "千代田区1-2"},
      {16, "03-1234-5678"}, {18, "031234-0000"}, {20, "090-1111-2222"}, {21, "Y"}, {28, "男"}};
  for (const auto& [element, text] : expected) EXPECT_EQ(text, c.GetElement(element)) << element;

  ASSERT_EQ(0, db_->GetOneCustomerForEdit(c, 4));
  // The update replaces the name but keeps the entry date, and it marks the database dirty.
  EXPECT_EQ("更新", c.data[kElementNameSei - 1]);
  EXPECT_EQ("2001/02/03 04:05:06", c.entryDate.ToString());
  EXPECT_EQ(1, db_->GetDirtyFlag());

  // Both timestamps come from the fixed test clock. Each faulty card gets one line listing all its
  // reasons, as card 4 shows with two characters in two columns.
  const std::string log =
      "○インポート開始日時\r\n2024/05/06 07:08:09\r\n\r\n"
      "○インポート対象筆まめ住所録ファイル\r\n" + fwaPath_ + "\r\n\r\n"
      "○データエラーお客様\r\n"
      "ｶｰﾄﾞNo.2のお客様は、[e-mail]にメールアドレスが設定されていない、ためインポート出来ませんでした。\r\n"
      "ｶｰﾄﾞNo.3のお客様は、[e-mail]に不正なメールアドレスが設定されている、ためインポート出来ませんでした。\r\n"
      "ｶｰﾄﾞNo.4のお客様は、[氏名]に機種依存文字「①」が含まれている、[会社名]に機種依存文字「Ⅱ」が含まれている、"
      "ためインポート出来ませんでした。\r\n"
      "○インポート終了ステータス\r\n"
      "インポートは2件(及びデータエラー3件)をインポートして、\r\n正常終了しました。\r\n\r\n"
      "○インポート終了日時\r\n2024/05/06 07:08:09\r\n\r\n";
  EXPECT_EQ(log, ReadBytes(logPath_));
}

struct FailureCase {
  const char* name;
  const char* cards;  // null: the converter writes nothing
  int exitCode;
  int result;
};

// A non-zero exit must give -52. A missing output, an output without the address column, or a
// single line must give -53.
const FailureCase kFailureCases[] = {
    {"ConverterFails", kHeader, 3, -52},
    {"NoOutput", nullptr, 0, -53},
    {"OutputWithoutAddressColumn", "x\r\nNo.,氏名\r\n1,山田\r\n", 0, -53},
    {"OutputOfOneLine", "x\r\n", 0, -53},
};

class FwaFailureTest : public FwaImportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FwaFailureTest, EndsWithTheReasonInTheLog) {
  const FailureCase& c = GetParam();
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp")});
  Open();
  EXPECT_EQ(c.result, Run(Converter(c.cards, c.exitCode)));
  EXPECT_EQ(10602, db_->GetErrMsg().GetLastCode());
  EXPECT_STREQ("データのインポートに失敗しました", db_->GetErrMsg().GetLastMsg());
  EXPECT_EQ(0, imported_);
  // The one customer written before the import is still the only live one.
  EXPECT_EQ(1, db_->GetDBCountWithoutDelete());
  EXPECT_FALSE(FileExists(tempPath_.c_str()));
  const std::string log = ReadBytes(logPath_);
  EXPECT_NE(std::string::npos,
            log.find("インポートは0件(及びデータエラー0件)をインポートして、\r\n異常終了しました。\r\n"
                     "理由[筆まめ住所録ファイルの解析に失敗しました。]\r\n\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Converters, FwaFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FwaImportTest, ConverterThatCannotBeStarted) {
  Open();
  // A converter that cannot start gives the same -52 as one that exits with an error.
  EXPECT_EQ(-52, Run(dir_ + "/no-such-converter"));
  EXPECT_EQ(10602, db_->GetErrMsg().GetLastCode());
}

TEST_F(FwaImportTest, AttributeAMustBeText) {
  SetExtraType(0, 1);
  Open();
  // A non-text attribute A stops the import with -51 before the converter runs, and the reason
  // still reaches the log.
  EXPECT_EQ(-51, Run(Converter(kHeader, 0)));
  EXPECT_NE(std::string::npos, ReadBytes(logPath_).find("理由[拡張属性の項目Aが文字列型ではありません。]"));
  EXPECT_FALSE(FileExists((dir_ + "/args.txt").c_str()));  // never started
}

TEST_F(FwaImportTest, LogThatCannotBeCreated) {
  Open();
  logPath_ = dir_ + "/no/such/dir/import.log";
  EXPECT_EQ(-50, Run(Converter(kHeader, 0)));
  EXPECT_EQ(10602, db_->GetErrMsg().GetLastCode());
}

TEST_F(FwaImportTest, NeedsEnvironmentAndOptions) {
  CDatabaseEdit noEnv;
  // Without an environment the call gives -12. With an environment but no options it gives -14
  // even with null out-parameters. Neither call creates the log.
  EXPECT_EQ(-12, noEnv.ImportDBfromFWAFile(fwaPath_, "x", logPath_, &imported_, &faulty_, &current_,
                                           &status_));
  CDatabaseEdit noOptions(&env_);
  EXPECT_EQ(-14, noOptions.ImportDBfromFWAFile(fwaPath_, "x", logPath_, nullptr, nullptr, nullptr,
                                               nullptr));
  EXPECT_FALSE(FileExists(logPath_.c_str()));
}

}  // namespace
