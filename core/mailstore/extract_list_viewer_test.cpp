/*
 * Tests the address-list catalogue against real files in a temporary environment, with the clock
 * fixed at kNow and message boxes captured instead of shown. Each test writes the catalogue with
 * WriteTable and binds the viewer so it loads that file. It then checks return values, error codes
 * and the file read back with ReadTable.
 */
#include "mailstore/extract_list_viewer.h"

#include <gtest/gtest.h>

#include "mailstore/mailstore_test_support.h"

namespace {

using namespace mailstore_test;

// This is the time InsertExtractList stamps, which appears in the file as "2003/04/10 15:47:12".
const DateTime kNow(2003, 4, 10, 15, 47, 12);

class ExtractListViewerTest : public testing::Test {
 protected:
  // SetEnvManager loads the file, so the rows must be written before it is called.
  void Load(const Rows& rows) {
    WriteTable(env_.Data() + "/EXTRACT/extrlist.dat", rows);
    ASSERT_EQ(1, lists_.SetEnvManager(env_.env()));
  }
  std::string File() const { return env_.Data() + "/EXTRACT/extrlist.dat"; }

  TestEnvironment env_;
  FixedClock clock_{kNow};
  RecordingPrompt prompt_;
  ExtractListViewer lists_;
};

TEST_F(ExtractListViewerTest, MissingCatalogueIsEmptyAndGrowsByInsertion) {
  ASSERT_EQ(1, lists_.SetEnvManager(env_.env()));
  EXPECT_EQ(0, lists_.CountExtractList());
  // Returns -3 rather than -1 because the catalogue has no rows.
  EXPECT_EQ(-3, lists_.ExtractID2RowNumber(0));
  ExtractViewData d;
  d.extractId = 4;
  d.extractName = "東京の顧客";
  ASSERT_EQ(1, lists_.InsertExtractList(d));
  ASSERT_EQ(1, lists_.WriteAllExtractListToFile());
  EXPECT_EQ((Rows{{"4", "東京の顧客", "2003/04/10 15:47:12", ""}}), ReadTable(File()));
}

TEST_F(ExtractListViewerTest, InsertRefusesBadData) {
  Load({{"1", "既存", "2003/01/01 00:00:00", ""}});
  // Covers the three refusals: ID 1 already used, a negative ID and an empty name; each must set
  // 11006.
  for (auto [id, name] : std::vector<std::pair<int, std::string>>{{1, "重複"}, {-1, "負"}, {2, ""}}) {
    ExtractViewData d;
    d.extractId = id;
    d.extractName = name;
    EXPECT_EQ(0, lists_.InsertExtractList(d)) << id;
    EXPECT_EQ(11006, lists_.GetErrMsg().GetLastCode());
  }
  EXPECT_EQ(1, lists_.CountExtractList());
}

TEST_F(ExtractListViewerTest, DeletionIsAFlag) {
  Load({{"1", "一", "2003/01/01 00:00:00", ""},
        {"2", "二", "2003/01/02 00:00:00", "Y"},
        {"3", "三", "2003/01/03 00:00:00", ""}});
  // List 2 is flagged "Y", so two of the three rows count.
  EXPECT_EQ(2, lists_.CountExtractList());
  std::vector<ExtractViewData*> out;
  ASSERT_EQ(2, lists_.GetExtractList(out));
  // The pointers follow file order with row 2 skipped, giving IDs 1 and 3.
  EXPECT_EQ(1, out[0]->extractId);
  EXPECT_EQ("三", out[1]->extractName);
  EXPECT_EQ(DateTime(2003, 1, 3, 0, 0, 0), out[1]->lastUpdate);

  ASSERT_EQ(1, lists_.DeleteExtractList(3));
  std::vector<int> deleted;
  EXPECT_EQ(2, lists_.GetDeleteExtractIDList(deleted));
  // List 2 was deleted in the file and list 3 just now, so row order gives {2, 3}.
  EXPECT_EQ((std::vector<int>{2, 3}), deleted);
  ASSERT_EQ(1, lists_.UnDeleteExtractList(2));
  EXPECT_EQ(1, lists_.GetDeleteExtractIDList(deleted));
  EXPECT_EQ(std::vector<int>{3}, deleted);
  std::string date;
  ASSERT_EQ(0, lists_.GetExtractLaseUpdate(3, date));
  EXPECT_EQ("2003/01/03 00:00:00", date);  // changes do not touch the date

  ASSERT_EQ(1, lists_.WriteAllExtractListToFile());
  // Row index 1 is list 2, now restored; row index 2 is list 3, now deleted.
  EXPECT_EQ("", ReadTable(File())[1][EXTRACTLIST_DELETEFLAG]);
  EXPECT_EQ("Y", ReadTable(File())[2][EXTRACTLIST_DELETEFLAG]);
}

TEST_F(ExtractListViewerTest, PinPointAndLookupFailures) {
  Load({{"1", "一", "2003/01/01 00:00:00", ""}});
  // Element 4 is past the last column (0 to 3), so 11004 is set before the ID is checked.
  EXPECT_EQ(0, lists_.CorrectExtractListPinPoint("x", 1, 4));
  EXPECT_EQ(11004, lists_.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, lists_.CorrectExtractListPinPoint("x", 2, 1));
  EXPECT_EQ(11003, lists_.GetErrMsg().GetLastCode());
  EXPECT_EQ(1, lists_.CorrectExtractListPinPoint("改名", 1, EXTRACTLIST_NAME));
  std::string name = "stale";
  // The previous content of name is replaced.
  ASSERT_EQ(0, lists_.GetExtractName(1, name));
  EXPECT_EQ("改名", name);
  EXPECT_EQ(-1, lists_.GetExtractName(2, name));
  // A failed lookup clears the output.
  EXPECT_EQ("", name);
  EXPECT_EQ(11003, lists_.GetErrMsg().GetLastCode());
}

TEST_F(ExtractListViewerTest, NewIdsSkipTheCatalogue) {
  Load({{"0", "零", "2003/01/01 00:00:00", ""}, {"1", "一", "2003/01/01 00:00:00", "Y"}});
  // IDs 0 and 1 are both in the catalogue, 1 only flagged deleted, and neither is given out.
  EXPECT_EQ(2, lists_.GetNewExtractID());
  ASSERT_EQ(0, WriteFileAtomically((env_.Data() + "/EXTRACT/extrseq.dat").c_str(), "10000"));
  // After the sequence file is rewritten no free ID is obtained, which gives -1 with 11005.
  EXPECT_EQ(-1, lists_.GetNewExtractID());
  EXPECT_EQ(11005, lists_.GetErrMsg().GetLastCode());
}

TEST_F(ExtractListViewerTest, DamagedCatalogueIsReported) {
  // Three fields instead of four make the catalogue damaged.
  WriteTable(File(), {{"1", "一", "2003/01/01 00:00:00"}});
  ASSERT_EQ(1, lists_.SetEnvManager(env_.env()));
  // SetEnvManager returned 1 although the load failed, so the load is repeated to see its result.
  EXPECT_EQ(-1, lists_.SetExtractListFromFile());
  EXPECT_EQ(11201, lists_.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, lists_.CountExtractList());
  // Nothing was changed, so nothing overwrites the damaged file.
  EXPECT_EQ(1, lists_.WriteAllExtractListToFile());
  // The file still has its three-field row.
  EXPECT_EQ(3u, ReadTable(File())[0].size());

  ExtractListViewer none;
  // Without an environment the load gives -2, and even a forced write fails with 11001.
  EXPECT_EQ(-2, none.SetExtractListFromFile());
  EXPECT_EQ(0, none.WriteAllExtractListToFileCompel());
  EXPECT_EQ(11001, none.GetErrMsg().GetLastCode());
  // A null environment in the constructor shows a box and throws; the captured box text is checked
  // next.
  EXPECT_THROW(ExtractListViewer(nullptr), UserAbortException);
  EXPECT_EQ("環境の設定に失敗しました", prompt_.boxes.at(0).text);
}

}  // namespace
