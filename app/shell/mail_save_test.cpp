/*
 * Drives SaveMail, ReserveMail and UnreserveMail against real files through the ServicesTest
 * fixture, with a fixed clock and scripted answers to every prompt. Each test starts from four
 * customers and an unconditioned address list whose extraction produced two recipients. It saves a
 * mail, then reads the mail list and per-mail files back to check recipients, row states and
 * stamps. Parameter tables cover the recipient paths, writes that fail part way, the refresh
 * question and reservation times. FileNotReplaced makes chosen file replacements fail, which
 * exposes the order in which a re-save writes its files.
 */
#include "shell/mail_save.h"

#include <gtest/gtest.h>

#include "mailstore/history_list_viewer.h"
#include "shell/address_list_service.h"
#include "shell/customer_save.h"
#include "shell/mail_reserve.h"
#include "shell/services_test_support.h"

namespace {

// Parameterised cases print as their names.
template <typename Case, typename = decltype(&Case::name)>
std::ostream& operator<<(std::ostream& os, const Case& c) {
  // gtest prints a parameter through operator<< when one is found. The check on &Case::name limits
  // this template to the case structs here, each of which has a name.
  return os << c.name;
}

using namespace services_test;

// Customers: 1 PC, 2 mobile (i-mode), 3 PC without consent, 4 PC deleted.
class MailSaveTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Later than the real modification time of any file the test writes, so
    // recipients made now are newer than the customer file.
    SetNow(DateTime(2099, 5, 6, 7, 8, 9));
    WriteCustomers({Customer(1, "a@example.jp", "山田"), Customer(2, "b@docomo.ne.jp", "鈴木"),
                    Customer(3, "c@example.jp", "", "N"), Customer(4, "d@example.jp", "", "Y", "Y")});
    Open();
    std::string error;
    // The list has no conditions, so the extraction takes every customer it is allowed to.
    list_id_ = CreateAddressList(ctx_, "全員", {}, &error);
    ASSERT_GE(list_id_, 0) << error;
    // The extraction asks one question, and Yes lets it run.
    prompts_.answers = {IDYES};
    int count = 0;
    ASSERT_EQ(1, RunExtraction(ctx_, ECTYPE_EXTRACT, list_id_, prompts_, &count));
    ASSERT_EQ(2, count);  // live customers with consent
    // Boxes shown during setup are cleared so that each test counts only its own.
    prompts_.shown.clear();
  }

  MailSaveRequest Request(bool html) {
    MailSaveRequest r;
    r.draft.subjects[0] = "<%名前(姓)%>様へ";
    r.draft.bodies[0] = "こんにちは<%名前(姓)%>様";
    r.draft.html = html;
    if (html) r.html_body = "<p>こんにちは</p>";
    r.draft.destination = "全員";
    // Choosing the list sends SaveMail down the address-list path unless a test resets
    // address_list.
    r.address_list = list_id_;
    return r;
  }
  std::vector<std::string> Recipients(int mail_id) {
    std::vector<std::string> ids;
    // Column 0 of each row of the mail's meli file is a customer ID.
    for (const auto& row : ReadTable(MailFile(mail_id, "meli"))) ids.push_back(row[0]);
    return ids;
  }
  int SaveNew(MailSaveRequest r) {
    int id = -1;
    // EXPECT is used because ASSERT cannot return a value. A save that fails before storing leaves
    // id at -1.
    EXPECT_EQ(MAILSAVE_SAVED, SaveMail(ctx_, r, prompts_, &id));
    return id;
  }

  int list_id_ = -1;
};

struct ListCase {
  const char* name;
  bool html;
  std::vector<std::string> recipients;
  // The expected MAILLIST_FLAGS text of the mail's row.
  const char* flags;
};

// Customer 2's mobile address stays on a text mail and is dropped from an HTML mail.
const ListCase kListCases[] = {
    {"TextMailKeepsMobile", false, {"1", "2"}, "NN"},
    {"HtmlMailDropsMobile", true, {"1"}, "NY"},
};

class AddressListPathTest : public MailSaveTest, public testing::WithParamInterface<ListCase> {};

TEST_P(AddressListPathTest, RecipientsFromTheChosenList) {
  const ListCase& c = GetParam();
  const int id = SaveNew(Request(c.html));
  ASSERT_GE(id, 0);
  EXPECT_EQ(c.recipients, Recipients(id));
  Rows rows = ReadTable(MailList());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(c.flags, rows[0][MAILLIST_FLAGS]);
  EXPECT_EQ("D", rows[0][MAILLIST_STATE]);
  // The recipient stamp equals the row's renewal stamp because this single save wrote both.
  EXPECT_EQ(rows[0][MAILLIST_RENEWALDATE], rows[0][MAILLIST_ADDRESSDATE]);
  EXPECT_EQ(15u, ReadTable(MailFile(id, "merd")).size());  // the list's conditions copied
}

INSTANTIATE_TEST_SUITE_P(Kinds, AddressListPathTest, testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailSaveTest, CopyWithHistoryTakesDeliveredLiveCustomersOnly) {
  const int source = SaveNew(Request(false));
  // History of the source: 1 delivered, 2 failed, 4 delivered but deleted since.
  WriteTable(MailFile(source, "hist"),
             {{"1", "C", "0", "N", "<m1>", "2024/05/01 10:00:00"},
              {"2", "E", "1", "N", "<m2>", "2024/05/01 10:00:00"},
              {"4", "C", "0", "N", "<m4>", "2024/05/01 10:00:00"}},
             6);
  MailSaveRequest copy = Request(false);
  // address_list must be cleared; otherwise SaveMail takes the list path and ignores the copy
  // source.
  copy.address_list = -1;
  copy.copy_source = source;
  copy.draft.destination = HistoryDestinationName(ctx_, source);
  EXPECT_EQ("全員(メールID" + std::to_string(source) + "の履歴から生成)", copy.draft.destination);
  const int id = SaveNew(copy);
  EXPECT_EQ((std::vector<std::string>{"1"}), Recipients(id));
  // The copy path leaves Y as the first flag character, where the list path leaves N.
  EXPECT_EQ('Y', list_->GetMailListElement(id, MAILLIST_FLAGS)[0]);
}

TEST_F(MailSaveTest, MailBeingSentIsNotSaved) {
  const int id = SaveNew(Request(false));
  // The state is forced to A in the list and on disk, as a send run would leave it.
  ASSERT_EQ(1, list_->CorrectMailListPinPoint("A", id, MAILLIST_STATE));
  ASSERT_EQ(1, list_->WriteAllMailListToFile());
  MailSaveRequest again = Request(false);
  again.mail_id = id;
  again.draft.subjects[0] = "changed";
  EXPECT_EQ(MAILSAVE_STOPPED, SaveMail(ctx_, again, prompts_, nullptr));
  EXPECT_EQ("A", ReadTable(MailList())[0][MAILLIST_STATE]);
  // Neither the state nor the title changed, because the refusal comes before any write.
  EXPECT_NE("changed", ReadTable(MailList())[0][MAILLIST_TITLE]);
  ASSERT_EQ(1u, prompts_.shown.size());
  EXPECT_EQ("送信中のメール", prompts_.shown[0].caption);
}

TEST_F(MailSaveTest, ExtractionIntoAMailBeingSentIsRefused) {
  const int id = SaveNew(Request(false));
  ASSERT_EQ(1, list_->CorrectMailListPinPoint("A", id, MAILLIST_STATE));
  ASSERT_EQ(1, list_->WriteAllMailListToFile());
  // The recipient file is set to differ from the one the save made, so any rewrite would show.
  WriteTable(MailFile(id, "meli"), {{"2"}}, 1);  // what the send run works through
  // Two Yes answers are queued, and the single box shown proves that neither question was asked.
  prompts_.answers = {IDYES, IDYES};
  int count = -1;
  EXPECT_EQ(-1, RunExtraction(ctx_, ECTYPE_MAIL, id, prompts_, &count));
  EXPECT_EQ((std::vector<std::string>{"2"}), Recipients(id));
  ASSERT_EQ(1u, prompts_.shown.size());  // refused before any question
  EXPECT_EQ("送信中のメール", prompts_.shown[0].caption);
}

// True when `tail` is a suffix of `text`; a text shorter than the tail never matches.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Fails every replacement of the file named `broken`; when `after` is given,
// only once the file named `after` has been written.
struct FileNotReplaced : ForwardingFileSystem {
  FileNotReplaced(std::string broken, std::string after)
      : ForwardingFileSystem(RealFileSystem()), broken(std::move(broken)), after(std::move(after)) {}
  // Replacements go through Rename, so failing it for `broken` leaves that file as it was. With
  // `after` set, the failure arms only after a successful rename to `after`, which targets a later
  // write in the sequence.
  int Rename(const char* from, const char* to) override {
    if (after.empty() || armed) {
      if (EndsWith(to, broken)) return -1;
    }
    const int r = target_.Rename(from, to);
    if (r == 0 && !after.empty() && EndsWith(to, after)) armed = true;
    return r;
  }
  std::string broken, after;
  bool armed = false;
};

struct UnwrittenCase {
  const char* name;
  const char* broken;  // prefix of the mail's file (the ID and ".dat" follow), or a file name
  const char* after;   // the same for the file that must be written first; "" none
  const char* error;   // the box shown
  std::vector<std::string> recipients;
};

// Mail saved for list "全員" (1, 2), saved again for list "山田様" (1) while
// one file of its recipients cannot be written.
const UnwrittenCase kUnwrittenCases[] = {
    {"ConditionsNotWritten", "merd", "", "宛て先情報のコピーに失敗しました", {"1", "2"}},
    {"RecipientListNotWritten", "meli", "", "送信先リストの作成に失敗しました", {"1", "2"}},
    {"RowNotWritten", "maillist.dat", "meli", "メールデータの保存に失敗しました", {"1"}},
};

class UnwrittenRecipientsTest : public MailSaveTest, public testing::WithParamInterface<UnwrittenCase> {};

TEST_P(UnwrittenRecipientsTest, RowIsStampedOnlyAfterListAndConditions) {
  const UnwrittenCase& c = GetParam();
  std::string error;
  TabCondition yamada;
  // The condition matches a single customer, as the extraction count of 1 below confirms.
  ASSERT_TRUE(ParseCondition("0:2:E:山田", *db_, &yamada, &error)) << error;
  const int other = CreateAddressList(ctx_, "山田様", {yamada}, &error);
  ASSERT_GE(other, 0) << error;
  prompts_.answers = {IDYES};
  int count = 0;
  ASSERT_EQ(1, RunExtraction(ctx_, ECTYPE_EXTRACT, other, prompts_, &count));
  ASSERT_EQ(1, count);

  const int id = SaveNew(Request(false));
  // The first recipients were made long ago, so a new stamp would show.
  const char* kOld = "2000/01/01 00:00:00";
  ASSERT_EQ(1, list_->CorrectMailListPinPoint(kOld, id, MAILLIST_ADDRESSDATE));
  ASSERT_EQ(1, list_->WriteAllMailListToFile());
  prompts_.shown.clear();

  MailSaveRequest again = Request(false);
  again.mail_id = id;
  again.address_list = other;
  again.draft.destination = "山田様";
  // A bare prefix becomes the mail's file name, so "merd" for a mail with ID 3 gives "merd3.dat".
  // Names containing a dot, and the empty text, are kept as they are.
  auto name = [id](const std::string& n) {
    return n.empty() || n.find('.') != std::string::npos ? n : n + std::to_string(id) + ".dat";
  };
  FileNotReplaced broken(name(c.broken), name(c.after));
  // The file system is swapped only around the save and restored before the checks, since Open
  // below reads the files again.
  SetFileSystemForTesting(&broken);
  EXPECT_EQ(MAILSAVE_FAILED, SaveMail(ctx_, again, prompts_, nullptr));
  SetFileSystemForTesting(nullptr);

  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ(c.error, prompts_.shown.back().text);
  // In the first two cases the old recipients survive. In the last, meli was replaced before the
  // mail-list write failed, so it already holds the new list.
  EXPECT_EQ(c.recipients, Recipients(id));
  // No row claims recipients newer than its list: the stamp comes last.
  Open();
  EXPECT_EQ(kOld, list_->GetMailListElement(id, MAILLIST_ADDRESSDATE));
}

INSTANTIATE_TEST_SUITE_P(Files, UnwrittenRecipientsTest, testing::ValuesIn(kUnwrittenCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefreshCase {
  const char* name;
  bool customers_changed;
  const char* option11;
  std::vector<int> answers;
  int questions;                          // refresh questions asked
  std::vector<std::string> recipients;    // after saving again
};

const RefreshCase kRefreshCases[] = {
    {"UnchangedCustomersAskNothing", false, "N", {}, 0, {"1", "2"}},
    {"ChangedCustomersAskedNo", true, "N", {IDNO}, 1, {"1", "2"}},
    {"ChangedCustomersAskedYes", true, "N", {IDYES}, 1, {"1", "2", "5"}},
    {"OptionAnswersWithoutAsking", true, "Y", {}, 0, {"1", "2", "5"}},
};

class RefreshTest : public MailSaveTest, public testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTest, StaleRecipientsAreBroughtUpToDate) {
  const RefreshCase& c = GetParam();
  const int id = SaveNew(Request(false));
  // Option 11 is the one SaveMail passes for its refresh. Y answers the question without showing a
  // box.
  ASSERT_EQ(0, options_->SetSODataToMemoryPinPoint(11, c.option11));
  if (c.customers_changed) {
    OneCustomer added;
    InitOneCustomer(added);
    added.SetElement(kElementEMail, "new@example.jp");
    CustomerCheckFailure failure;
    // The new customer becomes ID 5, which appears in the refreshed recipients.
    ASSERT_EQ(CUSTOMERSAVE_SAVED, SaveCustomer(*db_, &env_, nullptr, added, &failure));
    // Recipients made before the customer file was written.
    ASSERT_EQ(1, list_->CorrectMailListPinPoint("2000/01/01 00:00:00", id, MAILLIST_ADDRESSDATE));
    ASSERT_EQ(1, list_->WriteAllMailListToFile());
  }
  prompts_.shown.clear();
  prompts_.answers.assign(c.answers.begin(), c.answers.end());
  MailSaveRequest again = Request(false);
  again.mail_id = id;
  // With no list and no copy source, SaveMail takes the refresh path.
  again.address_list = -1;
  // The result is not checked because declining still saves; the recipients are what matter.
  SaveMail(ctx_, again, prompts_, nullptr);
  int questions = 0;
  // Only boxes carrying the refresh question's caption are counted.
  for (const Shown& s : prompts_.shown) questions += s.caption == "宛先を最新状態にします";
  EXPECT_EQ(c.questions, questions);
  EXPECT_EQ(c.recipients, Recipients(id));
}

INSTANTIATE_TEST_SUITE_P(Paths, RefreshTest, testing::ValuesIn(kRefreshCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReserveCase {
  const char* name;
  DateTime when;
  bool empty_list;
  int result;
  const char* state;
  const char* reserved;  // stored reserved time when done
};

// The clock is 2099/05/06 07:08:09. 09:03 rounds up to 09:10, 09:30 stays, 06:00 is in the past,
// and an emptied meli leaves nothing to send.
const ReserveCase kReserveCases[] = {
    {"RoundedUpAndWaiting", DateTime(2099, 5, 6, 9, 3, 0), false, RESERVE_DONE, "W", "2099/05/06 09:10:00"},
    {"OnTheTenMinutes", DateTime(2099, 5, 6, 9, 30, 0), false, RESERVE_DONE, "W", "2099/05/06 09:30:00"},
    {"PastRefused", DateTime(2099, 5, 6, 6, 0, 0), false, RESERVE_REFUSED, "D", nullptr},
    {"NoRecipientsRefused", DateTime(2099, 5, 6, 9, 0, 0), true, RESERVE_REFUSED, "D", nullptr},
};

class ReserveTest : public MailSaveTest, public testing::WithParamInterface<ReserveCase> {};

TEST_P(ReserveTest, ReservesOnlyWhatCanBeSent) {
  const ReserveCase& c = GetParam();
  const int id = SaveNew(Request(false));
  // An empty recipient file makes the pending count 0, so the reservation is refused.
  if (c.empty_list) WriteTable(MailFile(id, "meli"), {}, 1);
  EXPECT_EQ(c.result, ReserveMail(ctx_, id, c.when, clock_, prompts_));
  Rows rows = ReadTable(MailList());
  EXPECT_EQ(c.state, rows[0][MAILLIST_STATE]);
  if (c.reserved != nullptr) {
    EXPECT_EQ(c.reserved, rows[0][MAILLIST_RESERVEDATE]);
  }
}

INSTANTIATE_TEST_SUITE_P(Times, ReserveTest, testing::ValuesIn(kReserveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailSaveTest, UnreserveTakesWaitingMailsBackToDrafts) {
  const int id = SaveNew(Request(false));
  EXPECT_EQ(RESERVE_REFUSED, UnreserveMail(ctx_, id, prompts_));  // a draft is not waiting
  ASSERT_EQ(RESERVE_DONE, ReserveMail(ctx_, id, DateTime(2099, 5, 7, 0, 0, 0), clock_, prompts_));
  // Set in memory only. ReserveMail reads the viewer, so it sees the in-flight state without a
  // write.
  ASSERT_EQ(1, list_->CorrectMailListPinPoint("A", id, MAILLIST_STATE));
  EXPECT_EQ(RESERVE_REFUSED, ReserveMail(ctx_, id, DateTime(2099, 5, 7, 0, 0, 0), clock_, prompts_));
  // R also counts as waiting and can be taken back.
  ASSERT_EQ(1, list_->CorrectMailListPinPoint("R", id, MAILLIST_STATE));
  EXPECT_EQ(RESERVE_DONE, UnreserveMail(ctx_, id, prompts_));
  // Read from the file, so UnreserveMail's write is checked as well.
  EXPECT_EQ("D", ReadTable(MailList())[0][MAILLIST_STATE]);
}

}  // namespace
