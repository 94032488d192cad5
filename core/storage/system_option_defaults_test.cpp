/*
 * Checks the defaults table against fixed expectations in three ways: a sample of element numbers
 * with their kind and value, the twenty attribute name and type pairs, and shape rules that every
 * row must meet. The last test also fixes what happens out of range: -1, 90 and 1000 all give the
 * empty row.
 */
#include "storage/system_option_defaults.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// One expected row. The list below checks only a sample of element numbers, not all 90.
struct DefaultCase {
  int index;
  int type;
  const char* value;
};

// The defaults a new environment starts with, as the options dialog and the
// send/receive code expect them.
const DefaultCase kDefaults[] = {
    {0, SO_TYPE_TEXT, ""},       {2, SO_TYPE_NUMBER, "110"}, {3, SO_TYPE_NUMBER, "0"},
    {5, SO_TYPE_TEXT, ""},       {6, SO_TYPE_FLAG, "Y"},     {7, SO_TYPE_FLAG, "N"},
    {8, SO_TYPE_TEXT, ""},       {9, SO_TYPE_NUMBER, "25"},  {13, SO_TYPE_FLAG, "N"},
    {14, SO_TYPE_TEXT, "拡張属性A"}, {33, SO_TYPE_TEXT, "拡張属性T"},
    {34, SO_TYPE_NUMBER, "0"},   {53, SO_TYPE_NUMBER, "0"},  {54, SO_TYPE_FLAG, "N"},
    {56, SO_TYPE_FLAG, "Y"},     {58, SO_TYPE_NUMBER, "110"}, {59, SO_TYPE_NUMBER, "0"},
    {62, SO_TYPE_FLAG, "Y"},     {63, SO_TYPE_FLAG, "N"},    {64, SO_TYPE_FLAG, "Y"},
    {65, SO_TYPE_NUMBER, "3"},   {66, SO_TYPE_NUMBER, "60"}, {67, SO_TYPE_FLAG, "N"},
    {68, SO_TYPE_FLAG, "Y"},     {69, SO_TYPE_FLAG, "N"},    {73, SO_TYPE_FLAG, "Y"},
    {74, SO_TYPE_FLAG, "Y"},     {75, SO_TYPE_FLAG, "N"},    {76, SO_TYPE_NUMBER, "0"},
    {79, SO_TYPE_NUMBER, "0"},   {80, SO_TYPE_TEXT, ""},     {81, SO_TYPE_FLAG, "N"},
    {82, SO_TYPE_TEXT, ""},      {88, SO_TYPE_TEXT, ""},     {89, SO_TYPE_TEXT, "Y2"},
};

// The test stops at once if the count is not 90, because the sampled indexes assume that size.
// Each mismatch is reported with its element number.
TEST(SystemOptionDefaults, ValuesOfTheElements) {
  ASSERT_EQ(90, SystemOptionElementCount());
  for (const DefaultCase& c : kDefaults) {
    const SystemOptionDefault& d = GetSystemOptionDefault(c.index);
    EXPECT_EQ(c.type, d.type) << c.index;
    EXPECT_STREQ(c.value, d.value) << c.index;
  }
}

TEST(SystemOptionDefaults, AttributeNamesRunFromAToT) {
  // Each expected name is built by appending the letter 'A'+i, so i = 0 checks element 14 and i =
  // 19 checks element 33 with letter T; the type elements sit 20 further on, 34 to 53.
  for (int i = 0; i < 20; ++i) {
    std::string expected = "拡張属性";
    expected += static_cast<char>('A' + i);
    EXPECT_EQ(expected, GetSystemOptionDefault(14 + i).value);
    EXPECT_STREQ("0", GetSystemOptionDefault(34 + i).value);
  }
}

TEST(SystemOptionDefaults, EveryRowIsWellFormed) {
  // A repeated name is caught because set::insert returns false when the name is already present.
  std::set<std::string> names;
  for (int i = 0; i < SystemOptionElementCount(); ++i) {
    const SystemOptionDefault& d = GetSystemOptionDefault(i);
    ASSERT_NE(nullptr, d.name);
    ASSERT_NE(nullptr, d.value);
    EXPECT_TRUE(names.insert(d.name).second) << "duplicate name " << d.name;
    if (d.type == SO_TYPE_FLAG) {
      EXPECT_TRUE(std::string(d.value) == "Y" || std::string(d.value) == "N") << i;
    }
    if (d.type == SO_TYPE_NUMBER) {
      // Only the first byte is checked. An empty number would fail, because its first byte is the
      // NUL, which the digit string does not contain; a leading sign would fail too.
      EXPECT_NE(std::string::npos, std::string("0123456789").find(d.value[0])) << i;
    }
  }
  // Probes just below, just past and far past the valid range.
  for (int outside : {-1, 90, 1000}) {
    EXPECT_STREQ("", GetSystemOptionDefault(outside).name);
    EXPECT_STREQ("", GetSystemOptionDefault(outside).value);
  }
}

}  // namespace
