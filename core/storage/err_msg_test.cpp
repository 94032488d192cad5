/*
 * Pins the CErrMsg message table and the behaviour built on it. A sweep from -5 to 17000 checks
 * that exactly the codes in kAllCodes resolve and that every other code gets the fallback text. A
 * parameterised suite compares sampled table texts byte for byte and runs them through SetErr.
 * Single tests cover the fresh and cleared state, placeholder filling, unknown codes, the caller's
 * own format, the code constructor and the three ways of copying. The expected texts are literals
 * built with the same execution charset as the table, so every comparison is on bytes.
 */
#include "storage/err_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every code of the message table; a row dropped or renumbered in the table
// breaks the program's messages for that failure.
const int kAllCodes[] = {
    0,     1,     2,     2001,  2002,  2003,  2004,  2005,  2101,  2102,  2103,  2104,  2105,
    2106,  2107,  2108,  2109,
    2201,  2202,  2203,  2204,  2205,  2206,  2207,  2208,  2301,  2302,  2303,  2304,  2305,  2306,  2307,  2308,
    2309,  2310,  2311,  2312,  2313,  2314,  2315,  2316,  2317,  2318,  2319,  2320,  2321,
    2322,  2323,  2324,  2325,  2326,  2327,  2331,  2332,  2333,  2334,  2335,  3001,  3002,  3003,  3004,  3005,  3006,  3007,
    3008,  3099,  3101,  3102,  3103,  3104,  3105,  3199,  3201,  3202,  3203,  3204,  3205,
    4001,  4002,  4003,  4004,  4005,  4099,  4201,  4202,  4203,  4204,  4205,  5001,  5002,
    5003,  5004,  5005,  5006,  5007,  5008,  5009,  5010,  5011,  5012,  5013,  5014,  5015,
    5016,  5201,  5202,  5203,  5204,  5401,  5402,  5403,  5404,  5999,  6001,  6002,  6003,
    6004,  6005,  6006,  6007,  6008,  6009,  6010,  6011,  6012,  6013,  6014,  6015,  6016,
    6401,  6402,  6403,  6404,  6999,  7001,  7002,  7003,  7004,  7005,  7006,  7201,  7202,
    7203,  7204,  7999,  8001,  8002,  8003,  8004,  8005,  8006,  8007,  8008,  8009,  8010,
    8201,  8202,  8401,  8402,  8999,  9001,  9002,  9003,  9004,  9005,  9006,  9007,  10001,
    10002, 10003, 10004, 10005, 10006, 10007, 10008, 10009, 10010, 10201, 10202, 10203, 10204,
    10401, 10402, 10403, 10601, 10602, 10801, 10999, 11001, 11002, 11003, 11004, 11005, 11006,
    11201, 11202, 11999, 12001, 12002, 12003, 12004, 12005, 12006, 12007, 12008, 12009, 12010,
    12201, 12202, 12999, 13001, 13002, 13003, 13999, 14001, 16001, 16002, 16003, 16004, 16005,
    16006, 16007, 16008, 16009, 16010, 16011, 16012, 16013, 16014, 16015,
};

// The text of code 1, which GetErrMsgFromDefined and SetErr give for any code missing from the
// table; the sweep and the unknown-code tests compare against it.
const char kNotFound[] = "エラーコードに対応付けられたメッセージが見つかりません";

TEST(ErrMsgTable, HoldsEveryCodeAndNothingBetween) {
  // The count catches an entry dropped from kAllCodes together with its table row, which the sweep
  // alone would not notice.
  EXPECT_EQ(230u, sizeof kAllCodes / sizeof kAllCodes[0]);
  // next walks kAllCodes in step with code, so the list must stay in ascending order: an entry out
  // of order would make it and every later code count as unlisted.
  size_t next = 0;
  for (int code = -5; code <= 17000; ++code) {
    std::string text;
    // For 2001, next already points past 0, 1 and 2, so listed is true; for 2006 the next entry is
    // 2101, so listed is false.
    bool listed = next < sizeof kAllCodes / sizeof kAllCodes[0] && kAllCodes[next] == code;
    EXPECT_EQ(listed ? 1 : 0, CErrMsg::GetErrMsgFromDefined(code, text)) << code;
    if (listed) {
      EXPECT_FALSE(text.empty()) << code;
      ++next;
    } else if (text != kNotFound) {
      ADD_FAILURE() << "fallback text for " << code;
    }
  }
}

struct TextCase {
  const char* name;
  int code;
  const char* text;  // as stored, placeholders unfilled
};

// A sample of every range, including the two-line texts.
const TextCase kTexts[] = {
    {"ok", 0, "正常"},
    {"not_found", 1, "エラーコードに対応付けられたメッセージが見つかりません"},
    {"file_missing", 2, "ファイルが見つかりません：%s"},
    {"smtp_unstable", 2001, "ネットワークが不安定です"},
    {"smtp_missing_data", 2005, "必要なデータが足りません"},
    {"host_unknown", 2102, "送り先メールアドレスに対するメールサーバーが見つかりません\r\n(Host Unknown)"},
    {"server_not_ready", 2104, "メールサーバーの準備が出来ていません\r\n[%s]"},
    {"already_down", 2202, "すでに切断しています"},
    {"winsock_init", 2301, "ネットワークの初期化に失敗しました.\r\nコンピュータが不安定になっている可能性があります."},
    {"sockaddr_len", 2309, "内部エラー\r\nnSockAddrLen が不正です"},
    {"socket_dropped", 2323, "Windowsソケットがソケットをドロップしました\r\n接続をリセットしてください"},
    {"reset", 2327, "接続がリセットされました"},
    {"extract_new", 3001, "メールの宛先変更で新規作成を行なう事は出来ません"},
    {"extract_unexpected", 3099, "予期せぬエラーが発生しました"},
    {"db_format", 3105, "個人情報DBファイルのデータ形式が不正です"},
    {"list_write", 3205, "送信先リストファイルの書き込みに失敗しました"},
    {"so_shape", 4003, "正規なデータがメモリ上に存在ません"},
    {"so_unexpected", 4205, "システム設定データファイルについて予期せぬエラーが発生しました"},
    {"history_so", 5015, "SystemOption内部エラー"},
    {"history_state", 5404, "履歴の状態により再送信可不可能です"},
    {"extract_radio", 6016, "抽出条件のラジオボタンの設定が不正です"},
    {"extract_save", 6404, "抽出条件設定ファイルのセーブに失敗しました"},
    {"mail_null", 7005, "対象のメールデータ文字列はNULLです"},
    {"mail_dir", 8010, "ディレクトリの作成に失敗しました"},
    {"mail_body_empty", 8402, "通常メールの本文が空です"},
    {"env_create", 9001, "環境の新規作成に失敗しました"},
    {"env_dirname", 9004, "対象のディレクトリ名が不正です"},
    {"env_name", 9007, "対象の環境名称は不正です"},
    {"db_update", 10010, "メモリに対するデータの更新/追加に失敗しました"},
    {"db_options", 10403, "システム設定データの取得に失敗しました"},
    {"db_import", 10602, "データのインポートに失敗しました"},
    {"db_regmail", 10801, "個人情報自動登録メールの書式に不正があります"},
    {"extrlist_other", 11999, "その他エラー"},
    {"writer_members", 12010, "必須メンバ変数が設定されていません"},
    {"writer_save", 12202, "メール本文ファイルのセーブに失敗しました"},
    {"engine_timer", 13001, "タイマーの起動に失敗しました\r\n送信が行えません"},
    {"engine_undefined", 13999, "未定義のエラーが発生しました"},
    {"editor_body", 14001, "通常用のメール本文が設定されていません"},
    {"pop_login", 16007, "ログインに失敗しました\r\n%s"},
    {"pop_cancelled", 16012, "パスワードが入力されなかったので\r\n接続がキャンセルされました"},
    {"pop_apop", 16013, "サーバーがAPOPに対応していません\r\n%s"},
};

class ErrMsgText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrMsgText, TableTextIsByteExact) {
  std::string text;
  ASSERT_EQ(1, CErrMsg::GetErrMsgFromDefined(GetParam().code, text));
  EXPECT_EQ(GetParam().text, text);
}

TEST_P(ErrMsgText, SetErrFormatsTheTableText) {
  // Texts with a placeholder get one string; the others none.
  std::string expected = GetParam().text;
  // Only the first %s is replaced; every sample holds at most one, matching SetErr's rule of one
  // string per placeholder text.
  size_t at = expected.find("%s");
  CErrMsg err;
  // The argument is passed only when there is a placeholder, because SetErr formats printf-style
  // and a %s without an argument would read one never passed.
  int result = at == std::string::npos ? err.SetErr(GetParam().code)
                                       : err.SetErr(GetParam().code, "421 busy");
  if (at != std::string::npos) expected.replace(at, 2, "421 busy");
  EXPECT_EQ(1, result);
  EXPECT_EQ(GetParam().code, err.GetLastCode());
  EXPECT_EQ(expected, err.GetLastMsg());
}

// Each case is named by its name field, so names must be unique and use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Sample, ErrMsgText, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ErrMsg, FreshAndClearedObjectsReportSuccess) {
  CErrMsg err;
  EXPECT_EQ(0, err.GetLastCode());
  EXPECT_STREQ("正常", err.GetLastMsg());
  // A code and a text are stored first, so that Clear has something real to reset.
  err.SetErr(9002);
  EXPECT_EQ(1, err.Clear());
  EXPECT_EQ(0, err.GetLastCode());
  EXPECT_STREQ("正常", err.GetLastMsg());
}

TEST(ErrMsg, FillsThePlaceholder) {
  CErrMsg err;
  // Code 2 has its placeholder at the end, and 2104 has it inside brackets after a line break;
  // both positions are filled.
  EXPECT_EQ(1, err.SetErr(2, "a.txt"));
  EXPECT_STREQ("ファイルが見つかりません：a.txt", err.GetLastMsg());
  EXPECT_EQ(1, err.SetErr(2104, "421 busy"));
  EXPECT_STREQ("メールサーバーの準備が出来ていません\r\n[421 busy]", err.GetLastMsg());
}

TEST(ErrMsg, UnknownCodeKeepsTheCodeAndGivesTheFallbackText) {
  CErrMsg err;
  // 12345 lies between table codes, so SetErr returns 0 but still keeps 12345 as the last code
  // while the text falls back.
  EXPECT_EQ(0, err.SetErr(12345));
  EXPECT_EQ(12345, err.GetLastCode());
  EXPECT_STREQ(kNotFound, err.GetLastMsg());
  // The terminator row of the table is no code either.
  EXPECT_EQ(0, err.SetErr(-1));
  EXPECT_EQ(-1, err.GetLastCode());
  EXPECT_STREQ(kNotFound, err.GetLastMsg());
}

TEST(ErrMsg, SetErrSUsesTheCallersFormat) {
  CErrMsg err;
  // The caller's format may use any printf conversion, here %d, unlike table texts, which hold
  // only %s.
  EXPECT_EQ(1, err.SetErrS(13999, "%d:%s", 5, "x"));
  EXPECT_EQ(13999, err.GetLastCode());
  EXPECT_STREQ("5:x", err.GetLastMsg());
  // A caller's text is not a table text, even for a listed code.
  EXPECT_EQ(1, err.SetErrS(2, "%s", "自作"));
  EXPECT_STREQ("自作", err.GetLastMsg());
}

TEST(ErrMsg, ConstructorFromCode) {
  CErrMsg missing(9002);
  EXPECT_EQ(9002, missing.GetLastCode());
  EXPECT_STREQ("環境ファイルが存在しません", missing.GetLastMsg());
  // No argument can be given here: the placeholder stays empty instead of
  // making printf read an argument that was never passed.
  CErrMsg file(2);
  EXPECT_EQ(2, file.GetLastCode());
  EXPECT_STREQ("ファイルが見つかりません：", file.GetLastMsg());
  // 777 falls in no range of the table, so it gets the fallback text but keeps its code.
  CErrMsg unknown(777);
  EXPECT_EQ(777, unknown.GetLastCode());
  EXPECT_STREQ(kNotFound, unknown.GetLastMsg());
}

TEST(ErrMsg, CopiesCarryCodeAndTextExactly) {
  CErrMsg src;
  src.SetErrS(13999, "%d:%s", 7, "own text");
  CErrMsg constructed(src);
  CErrMsg assigned;
  assigned = src;
  CErrMsg copied;
  // Copy returns its destination, which lets calls be chained.
  EXPECT_EQ(&copied, &CErrMsg::Copy(copied, src));
  for (const CErrMsg* e : {&constructed, &assigned, &copied}) {
    EXPECT_EQ(13999, e->GetLastCode());
    EXPECT_STREQ("7:own text", e->GetLastMsg());
  }
  // The copy is independent of later changes of the source.
  src.Clear();
  // The copy still holds the text after the source is cleared, so the text was duplicated and not
  // shared.
  EXPECT_STREQ("7:own text", copied.GetLastMsg());
}

}  // namespace
