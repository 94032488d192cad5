/*
 * Checks merging against one sample customer. A table of cases goes through every
 * GetMailWordInsert entry point, and separate tests pin the table's row count and positions and
 * both ID lookups.
 */
#include "mime/mail_word_insert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The company value holds "&", a space and angle brackets to exercise HTML escaping, and the
// birthday carries a time part that the merge must cut off.
OneCustomer Yamada() {
  OneCustomer c;
  InitOneCustomer(c);
  c.id = 42;
  c.SetElement(kElementNameSei, "山田");
  c.SetElement(kElementCompany, "A&B <本社>");
  c.SetElement(kElementBirthday, "1970/01/02 00:00:00");
  c.SetElement(kElementPortable2, "1234-5678");
  // Offset 19 from the first extra attribute is the element merged by "<%拡張属性T%>", the last of the
  // twenty.
  c.SetElement(kElementExtraA + 19, "ＴＴ");
  c.entryDate = DateTime(2026, 1, 2, 3, 4, 5);
  return c;
}

struct MergeCase {
  const char* name;
  const char* text;
  int html;
  const char* expected;
};

// Cases cover unknown, unclosed and non-mergeable fields staying verbatim, the mobile-number row
// whose field text differs from its menu name, and HTML mode, where plain fields pass untouched.
const MergeCase kMergeCases[] = {
    {"family_name", "<%名前(姓)%>様", 0, "山田様"},
    {"id_in_decimal", "<%個人情報ID%>", 0, "42"},
    {"birthday_date_only", "<%生年月日%>", 0, "1970/01/02"},
    {"registration_date", "<%登録日時%>", 0, "2026/01/02 03:04:05"},
    {"field_text_differs_from_menu", "<%携帯番号(それ以外)%>", 0, "1234-5678"},
    {"menu_text_is_not_a_field", "<%携帯番号(それ以下)%>", 0, "<%携帯番号(それ以下)%>"},
    {"last_extra_attribute", "<%拡張属性T%>", 0, "ＴＴ"},
    {"unclosed_field_stays", "<%会社名", 0, "<%会社名"},
    {"marker_before_field", "<%<%会社名%>", 0, "<%A&B <本社>"},
    {"not_mergeable_stays", "<%DM送付可否%>", 0, "<%DM送付可否%>"},
    {"empty_value_alone_gives_space", "<%名前(名)%>", 0, " "},
    {"empty_text_stays_empty", "", 0, ""},
    {"html_value_escaped", "&lt;%会社名%&gt;様", 1, "A&amp;B&nbsp;&lt;本社&gt;様"},
    {"html_ignores_plain_field", "<%会社名%>", 1, "<%会社名%>"},
    {"html_marker_passes", "&lt;%x", 1, "&lt;%x"},
};

class MergeFields : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeFields, ReplacesKnownFieldsOnly) {
  const MergeCase& c = GetParam();
  MailWordInsert insert;
  // Each case must give the same result through the pointer form, the string form and the stored
  // template, since all three end in one scan.
  EXPECT_EQ(c.expected, insert.GetMailWordInsert(Yamada(), c.text, c.html));
  // The send run hands over the texts it holds as strings.
  EXPECT_EQ(c.expected, insert.GetMailWordInsert(Yamada(), std::string(c.text), c.html));
  insert.SetOriginMail(std::string(c.text));
  EXPECT_EQ(c.expected, insert.GetMailWordInsert(Yamada(), c.html));
}

INSTANTIATE_TEST_SUITE_P(All, MergeFields, testing::ValuesIn(kMergeCases),
                         [](const testing::TestParamInfo<MergeCase>& i) { return i.param.name; });

TEST(MailWordInsert, EmptyFamilyNameGivesOneSpace) {
  OneCustomer c = Yamada();
  c.SetElement(kElementNameSei, "");
  EXPECT_EQ(" ", MailWordInsert().GetMailWordInsert(c, "<%名前(姓)%>", 0));
}

TEST(MailWordInsert, OriginMailIsTheTemplate) {
  MailWordInsert insert("<%名前(姓)%>様\r\n<%会社名%>");
  EXPECT_EQ("山田様\r\nA&B <本社>", insert.GetMailWordInsert(Yamada(), 0));
}

TEST(MailWordInsert, TableHasEveryRowInPlace) {
  const WORD_INSERT_STRUCT* t = MailWordInsert::itsMailInsertDefinition;
  int rows = 0;
  while (t[rows].menuString != nullptr) ++rows;
  // There are 56 rows before the sentinel; adding or removing a row anywhere shifts the checked
  // indices and fails here.
  EXPECT_EQ(56, rows);
  EXPECT_EQ(nullptr, t[56].insertString);
  EXPECT_STREQ("<%生年月日%>", t[8].insertString);
  EXPECT_STREQ("誕生日", t[8].menuString);
  EXPECT_STREQ("<%拡張属性A%>", t[28].insertString);
  EXPECT_STREQ("", t[28].menuString);
  EXPECT_STREQ("余白10", t[52].menuString);
  EXPECT_STREQ("", t[53].insertString);
  EXPECT_STREQ("<%更新日時%>", t[55].insertString);
}

TEST(MailWordInsert, LookupsByMenuAndField) {
  EXPECT_EQ(2, MailWordInsert::GetIDFromMenuString("名前(姓)"));
  EXPECT_EQ(20, MailWordInsert::GetIDFromMenuString("携帯番号(それ以下)"));
  EXPECT_EQ(-1, MailWordInsert::GetIDFromMenuString(""));
  EXPECT_EQ(-1, MailWordInsert::GetIDFromMenuString(nullptr));
  EXPECT_EQ(6, MailWordInsert::GetIDFromInsertString("<%会社名%>以下", 0));
  EXPECT_EQ(6, MailWordInsert::GetIDFromInsertString("&lt;%会社名%&gt;", 1));
  // A plain field is not found in HTML mode because the lookup compares against the escaped field.
  EXPECT_EQ(-1, MailWordInsert::GetIDFromInsertString("<%会社名%>", 1));
  EXPECT_EQ(-1, MailWordInsert::GetIDFromInsertString("", 0));
}

}  // namespace
