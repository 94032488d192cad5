#include "engine/receive_engine.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "analysis/mail_analyzer.h"
#include "customers/database_edit.h"
#include "engine/comm_status_sink.h"
#include "engine/list_unsubscribe.h"
#include "engine/send_engine.h"
#include "engine/processed_messages.h"
#include "engine/receive_journal.h"
#include "engine/received_mail.h"
#include "engine/refusal_queue.h"
#include "engine/registration_queue.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "shell/clock.h"
#include "shell/environment_ini.h"
#include "shell/prompts.h"
#include "storage/date_utils.h"
#include "storage/ini_manager.h"
#include "storage/system_option.h"
#include "transport/mail_pop.h"
#include "transport/transport_options.h"

namespace {

constexpr int kDefaultPopTimeoutMs = 90000;
constexpr int kErrQueueUnreadable = 18004;

// Touched bits per mail.
constexpr int kTouchedReturned = 1 << 0;
constexpr int kTouchedReceipt = 1 << 1;
constexpr int kTouchedResend = 1 << 8;

// What became of one message.
enum class Outcome { kHandled, kUnrelated, kDeferred, kFailed };

std::string Option(SystemOption* options, int index) {
  std::string value;
  if (options != nullptr) options->GetSODataFromMemoryPinPoint(index, value);
  return value;
}

// KestrelT.ini [POPINFO] STOP_DEAD_ADDRESS=Y stops mailing an address at
// once when a returned mail says it does not exist (status 5.1.1, 5.1.2 or
// 5.1.10) instead of following the resend rule. Missing (off) in every
// stored environment.
bool StopDeadAddresses(const EnvManager& env) {
  std::string path = EnvironmentIni(env).Path();
  std::string value;
  if (!path.empty()) CIniManager::GetProfileStringA(path.c_str(), "POPINFO", "STOP_DEAD_ADDRESS", value, "");
  return value == "Y";
}

}  // namespace

int FirstNewMessage(const std::string& last_uid, const MailPop& pop) {
  if (last_uid.empty() || !pop.GetListComplete()) return 0;
  const int count = pop.GetMailNumber();
  if (count == 0) return -1;
  for (int p = 0; p < count; ++p) {
    if (pop.GetUidl(p) == last_uid) return p + 1 < count ? p + 1 : -1;
  }
  return 0;
}

int MailIdFromMessageId(const std::string& message_id) {
  // <time stamp>.<counter>.<mail ID>[.<suffix>]@<host>: the mail ID is at
  // most nine digits, so it fits an int and stays a plausible ID.
  auto digits = [](const std::string& s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  size_t first = message_id.find('.');
  if (first == std::string::npos || !digits(message_id.substr(0, first), std::string::npos))
    return -1;
  size_t second = message_id.find('.', first + 1);
  if (second == std::string::npos ||
      !digits(message_id.substr(first + 1, second - first - 1), std::string::npos))
    return -1;
  size_t at = message_id.find('@', second + 1);
  std::string rest = message_id.substr(second + 1, at == std::string::npos ? std::string::npos
                                                                          : at - second - 1);
  std::string id = rest.substr(0, rest.find('.'));
  if (!digits(id, 9)) return -1;
  return std::atoi(id.c_str());
}

struct ReceiveEngine::Impl {
  EnvManager* env = nullptr;
  SystemOption* options = nullptr;
  CDatabaseEdit* database = nullptr;
  MailListViewer* mail_list = nullptr;
  CommStatusSink* sink = nullptr;
  Prompts* prompts = nullptr;
  Clock* clock = nullptr;
  std::function<int(int)> before_touch;
  std::atomic<int> own_cancel{0};
  std::atomic<int>* cancel = &own_cancel;

  std::mutex pop_mutex;          // guards active_pop for Cancel()
  MailPop* active_pop = nullptr;

  std::string last_uid;
  int on_server = 0;
  int new_messages = 0;
  int processed = 0;
  bool error_flag = false;
  CErrMsg err;

  // State of one run.
  struct MailHistory {
    std::unique_ptr<HistoryListViewer> history;  // null: the mail has no usable history
    std::set<int> customers;                     // records changed
  };
  std::map<int, MailHistory> histories;
  std::map<int, int> touched;                    // mail ID -> kTouched* bits
  std::map<int, std::pair<int, int>> counts;     // mail ID -> returned, receipts handled
  std::set<std::pair<int, int>> pending;
  std::set<int> refused_customers;
  bool stop_dead_addresses = false;  // KestrelT.ini, read at the start of each run
  std::string unsubscribe_key;       // likewise; empty: no token is honoured
  std::unique_ptr<RegistrationQueue> registrations;
  std::unique_ptr<RefusalQueue> refusals;
  bool registrations_ok = false;
  bool refusals_ok = false;
  ReceiveEffects effects;

  void SetActivePop(MailPop* pop) {
    std::lock_guard<std::mutex> lock(pop_mutex);
    active_pop = pop;
  }
  Clock& TheClock() { return clock != nullptr ? *clock : ProgramClock(); }
  bool Cancelled() const { return cancel->load() != 0; }
  void Status(const std::string& text) {
    if (sink != nullptr) sink->StatusText(text);
  }
  void Wait(int ms) { TheClock().Sleep(ms, cancel); }
  ReceiveStore Store() const { return {env, options, database, mail_list}; }

  void Fail(CErrMsg& from) {
    CErrMsg::Copy(err, from);
    error_flag = true;
  }

  // 0 with the password; -1 none was given (16012); -2 the saved one cannot
  // be read (err says why).
  int AskPassword(std::string* password);
  int Login(MailPop& pop, const std::string& password, int dialogue_ms, int connect_ms);
  void ResetRun();
  void LoadQueues();
  Outcome Process(const ReceivedMail& mail, const std::atomic<int>* editing, int* category);
  int ApplyToHistory(int mail_id, const std::string& message_id, int type, bool stop_at_once = false);
  int LatestSendTo(const std::string& address, int* mail_id, std::string* message_id);
  int CustomerAddressOf(const std::string& message_id, std::string* address);
  HistoryListViewer* HistoryOf(int mail_id, int* result);
  void GatherEffects();
};

int ReceiveEngine::Impl::AskPassword(std::string* password) {
  password->clear();
  if (options != nullptr && Option(options, 6) == "Y") {
    // A saved password may be a reference to the keyring; one that cannot
    // be read there ends the step with its reason instead of logging in
    // with an empty password.
    const int read = GetPasswordOption(*options, kOptPopPassword, *password);
    if (read == -2) {
      err.SetErrS(16015, "受信パスワードをキーリングから読み出せません\r\n"
                         "キーリングが使えないか、パスワードが削除されています。設定でパスワードを入れ直してください");
      return -2;
    }
    if (read != 0) {
      err.SetErrS(16015, "受信パスワードを読み出せません\r\n%s", options->GetErrMsg().GetLastMsg());
      return -2;
    }
    if (!password->empty()) return 0;
  }
  // Nobody can answer an unattended run: the prompt counts as cancelled at
  // once instead of blocking the cycle.
  std::string answer;
  if (prompts == nullptr || prompts->Unattended() ||
      prompts->PromptText("受信サーバに接続するためのパスワードを入力してください",
                          "受信パスワードの入力", true, &answer) != IDOK) {
    err.SetErr(16012);
    return -1;
  }
  *password = answer;
  return 0;
}

int ReceiveEngine::Impl::Login(MailPop& pop, const std::string& password, int dialogue_ms,
                               int connect_ms) {
  pop.SetTimeOutTime(dialogue_ms > 0 ? dialogue_ms : kDefaultPopTimeoutMs);
  pop.SetTimeOutTimeBeforeConnect(connect_ms > 0 ? connect_ms : kDefaultPopTimeoutMs);
  if (options != nullptr && ApplyPopOptions(pop, *options) < 0) return 0;
  const std::string user = Option(options, 4);
  const std::string host = Option(options, 1);
  return pop.PopLogin(user.c_str(), password.c_str(), host.c_str(),
                      std::atoi(Option(options, 2).c_str()), std::atoi(Option(options, 3).c_str()));
}

void ReceiveEngine::Impl::ResetRun() {
  on_server = new_messages = processed = 0;
  error_flag = false;
  err.Clear();
  histories.clear();
  touched.clear();
  counts.clear();
  pending.clear();
  refused_customers.clear();
  effects = ReceiveEffects();
}

void ReceiveEngine::Impl::LoadQueues() {
  registrations.reset(new RegistrationQueue(RegistrationQueue::PathFor(*env)));
  refusals.reset(new RefusalQueue(RefusalQueue::PathFor(*env)));
  registrations_ok = registrations->Load() == 0;
  refusals_ok = refusals->Load() == 0;
  effects.refusal_base = refusals->Count();
  // A damaged queue file is left as it is; its kind of request stays on
  // the server until the file is mended.
  if (!registrations_ok || !refusals_ok) {
    err.SetErrS(kErrQueueUnreadable, "%s",
                !registrations_ok ? "自動登録メールの待ち行列(autoreg.dat)を読み込めません"
                                  : "受信拒否メールの待ち行列(autoref.dat)を読み込めません");
    error_flag = true;
  }
}

HistoryListViewer* ReceiveEngine::Impl::HistoryOf(int mail_id, int* result) {
  *result = 0;
  auto found = histories.find(mail_id);
  if (found != histories.end()) {
    if (found->second.history == nullptr) *result = 2;
    return found->second.history.get();
  }
  // The send side may hold effects of this mail in its journal: they reach
  // the files before we read them.
  if (before_touch && before_touch(mail_id) < 0) {
    err.SetErrS(18005, "メールID[%d]の送信記録を反映できませんでした", mail_id);
    *result = -1;
    return nullptr;
  }
  MailHistory& entry = histories[mail_id];
  auto history = std::make_unique<HistoryListViewer>();
  history->SetEnvManager(env);
  history->SetSystemOption(options);
  history->SetDatabaseEdit(database);
  history->SetMailListViewer(mail_list);
  if (history->SetMailID(mail_id, 0) == -14) {
    *result = 2;
    return nullptr;
  }
  int loaded = history->GetHDataFromFileToMemory();
  if (loaded == -21 || loaded == -22) {
    *result = 2;
    return nullptr;
  }
  if (loaded < 0) {
    CErrMsg::Copy(err, history->GetErrMsg());
    histories.erase(mail_id);  // try again with the next message
    *result = -1;
    return nullptr;
  }
  entry.history = std::move(history);
  return entry.history.get();
}

int ReceiveEngine::Impl::ApplyToHistory(int mail_id, const std::string& message_id, int type,
                                        bool stop_at_once) {
  int result = 0;
  HistoryListViewer* history = HistoryOf(mail_id, &result);
  if (history == nullptr) return result;
  std::vector<int> customers;
  history->GetCustomerIDFromMessageID(message_id, customers);
  if (customers.size() != 1) return 2;
  const int customer = customers[0];
  std::set<int>& changed = histories[mail_id].customers;

  if (type == MailAnalyzer::kReturnedMail) {
    touched[mail_id] |= kTouchedReturned;
    int ok = history->CheckRetrySendOK(customer, 1);
    if ((ok >= -44 && ok <= -41) || (ok == 0 && stop_at_once)) {
      history->TransferState(customer, std::string("E"), 1);
      refused_customers.insert(customer);
      changed.insert(customer);
      return 0;
    }
    if (ok != 0) {
      CErrMsg::Copy(err, history->GetErrMsg());
      return -1;
    }
    std::string state;
    history->TransferState(customer, state, 0);
    if (state == "W") return 1;
    if (history->RetryNumInc(customer) < 0 ||
        history->TransferState(customer, std::string("W"), 1) < 0) {
      CErrMsg::Copy(err, history->GetErrMsg());
      return -1;
    }
    pending.insert({mail_id, customer});
    touched[mail_id] |= kTouchedResend;
    changed.insert(customer);
    return 0;
  }

  touched[mail_id] |= kTouchedReceipt;
  std::string open;
  if (history->TransferOpenFlag(customer, open, 0) < 0) {
    CErrMsg::Copy(err, history->GetErrMsg());
    return -1;
  }
  if (open == "Y") return 1;
  if (history->TransferOpenFlag(customer, std::string("Y"), 1) < 0) {
    CErrMsg::Copy(err, history->GetErrMsg());
    return -1;
  }
  changed.insert(customer);
  return 0;
}

// The most recent send to a customer with `address`, among the histories
// of the mails not deleted: 0 with its mail and Message-ID, 2 when there is
// none, -1 when a history cannot be read.
int ReceiveEngine::Impl::LatestSendTo(const std::string& address, int* mail_id,
                                      std::string* message_id) {
  std::set<int> customers;
  for (int id = database->SearchCustomerOneElement(1, address, -1, 0);
       id >= 0 && customers.insert(id).second;
       id = database->SearchCustomerOneElement(1, address, id, 0)) {
  }
  std::vector<int> mails;
  if (customers.empty() || mail_list->GetMailIDArrayWithoutDelete(mails) < 0) return 2;
  bool found = false;
  DateTime latest;
  for (int id : mails) {
    int result = 0;
    HistoryListViewer* history = HistoryOf(id, &result);
    if (result < 0) return -1;
    if (history == nullptr) continue;
    for (int customer : customers) {
      DateTime sent;
      std::string sent_id;
      if (history->DBID2RowNumber(customer) < 0 || history->TransferLastSendDate(customer, sent, 0) < 0 ||
          history->TransferMessageID(customer, sent_id, 0) < 0 || sent_id.empty()) {
        continue;
      }
      if (!found || sent > latest) {
        found = true;
        latest = sent;
        *mail_id = id;
        *message_id = sent_id;
      }
    }
  }
  return found ? 0 : 2;
}

// The address of the customer our message `message_id` went to: 0, 2 when
// it is no message of ours or names no one customer, -1 on a read failure.
int ReceiveEngine::Impl::CustomerAddressOf(const std::string& message_id, std::string* address) {
  const int mail_id = MailIdFromMessageId(message_id);
  if (mail_id < 0) return 2;
  int result = 0;
  HistoryListViewer* history = HistoryOf(mail_id, &result);
  if (history == nullptr) return result;
  std::vector<int> customers;
  history->GetCustomerIDFromMessageID(message_id, customers);
  if (customers.size() != 1 || database->GetOneCustomerDataPinPoint(*address, 1, customers[0]) < 0 ||
      address->empty()) {
    return 2;
  }
  return 0;
}

Outcome ReceiveEngine::Impl::Process(const ReceivedMail& mail,
                                                          const std::atomic<int>* editing,
                                                          int* category) {
  *category = CATEGORY_UNRELATED;
  switch (mail.type) {
    case MailAnalyzer::kRefuseRequest: {
      if (!refusals_ok) return Outcome::kDeferred;
      std::string address = mail.from_address;
      if (mail.complaint) {
        // A spam complaint refuses for the customer our message went to;
        // providers often blank the recipient in the report itself.
        std::string customer_address;
        int found = CustomerAddressOf(mail.original_message_id, &customer_address);
        if (found < 0) {
          error_flag = true;
          return Outcome::kFailed;
        }
        if (found == 0) address = customer_address;
        if (address.empty()) return Outcome::kUnrelated;
      } else if (database != nullptr) {
        // A valid List-Unsubscribe token names the customer, also when the
        // request comes from a forwarder or another address of theirs;
        // without one the sender is the one who refuses.
        int customer = -1;
        std::string customer_address;
        if (ResolveUnsubscribeToken({mail.subject, mail.body}, unsubscribe_key, *database, &customer,
                                    &customer_address) == 0) {
          address = customer_address;
        }
      }
      if (refusals->Add(address) < 0) return Outcome::kUnrelated;
      effects.refusals.push_back(address);
      *category = CATEGORY_REFUSAL;
      return Outcome::kHandled;
    }
    case MailAnalyzer::kRegisterRequest: {
      if (!registrations_ok) return Outcome::kDeferred;
      OneCustomer customer;
      if (database == nullptr ||
          database->ConvertEMailToOneCunstomer(mail.body.c_str(), customer, 0) != 0)
        return Outcome::kUnrelated;
      std::vector<std::string> row(RegistrationQueue::kFields);
      for (int e = 0; e < RegistrationQueue::kFields; ++e) row[e] = customer.GetElement(e);
      row[0] = "-1";
      int added = registrations->Add(row);
      if (added == RegistrationQueue::ADD_FULL) {
        Status("自動登録メールの待ち行列が一杯のため、残りの自動登録メールは次回に処理します");
        return Outcome::kDeferred;
      }
      if (added < 0) return Outcome::kUnrelated;
      effects.registrations.push_back(registrations->Rows()[registrations->Find(row[1])]);
      *category = CATEGORY_REGISTRATION;
      return Outcome::kHandled;
    }
    default:
      break;
  }
  int mail_id = MailIdFromMessageId(mail.original_message_id);
  std::string message_id = mail.original_message_id;
  bool by_recipient = false;
  if (mail_id < 0 && mail.type == MailAnalyzer::kReturnedMail && mail.original_message_id.empty() &&
      !mail.failed_recipient.empty()) {
    // A report that names the failed address but not our message: the
    // most recent send to that address is the one that failed.
    int found = LatestSendTo(mail.failed_recipient, &mail_id, &message_id);
    if (found < 0) {
      error_flag = true;
      return Outcome::kFailed;
    }
    by_recipient = found == 0;
  }
  if (mail_id < 0) return Outcome::kUnrelated;
  if (editing != nullptr && editing->load() == mail_id) return Outcome::kDeferred;
  if (mail.type != MailAnalyzer::kReturnedMail && mail.type != MailAnalyzer::kReadReceipt)
    return Outcome::kUnrelated;
  const bool stop_at_once = mail.dead_address && stop_dead_addresses;
  int applied = ApplyToHistory(mail_id, message_id, mail.type, stop_at_once);
  if (applied < 0) {
    error_flag = true;
    return Outcome::kFailed;
  }
  if (applied == 2) return Outcome::kUnrelated;
  if (by_recipient) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "元のメッセージIDのないエラーメールを、宛先%.300sへの最新の送信(メールID:%d)に反映しました",
                  mail.failed_recipient.c_str(), mail_id);
    Status(text);
  }
  if (mail.type == MailAnalyzer::kReturnedMail) {
    ++counts[mail_id].first;
    *category = CATEGORY_RETURNED;
  } else {
    ++counts[mail_id].second;
    *category = CATEGORY_READ_RECEIPT;
  }
  return Outcome::kHandled;
}

void ReceiveEngine::Impl::GatherEffects() {
  for (const auto& [mail_id, entry] : histories) {
    if (entry.history == nullptr) continue;
    for (int customer : entry.customers) {
      ReceiveEffects::HistoryRecord r;
      r.mail_id = mail_id;
      r.customer_id = customer;
      entry.history->TransferState(customer, r.state, 0);
      entry.history->TransferRetryNum(customer, r.retry_num, 0);
      entry.history->TransferOpenFlag(customer, r.open_flag, 0);
      effects.histories.push_back(r);
    }
  }
  effects.pending.assign(pending.begin(), pending.end());
  effects.refused_customers.assign(refused_customers.begin(), refused_customers.end());

  // The mail-list rows: the counts of this run on top of the row as it is
  // now, and a mail with recipients to send again waits for its resend.
  const DateTime now = TheClock().Now();
  const int interval = std::atoi(Option(options, 66).c_str());
  for (const auto& [mail_id, count] : counts) {
    MailViewData data;
    if (mail_list == nullptr || mail_list->GetOneMailViewData(mail_id, data) != 1) {
      Status("メール一覧情報からのデータ取得に失敗しました");
      continue;
    }
    data.sentError += count.first;
    data.sentOpen += count.second;
    if (count.first > 0) {
      if (touched[mail_id] & kTouchedResend) {
        if (data.state == "C" || data.state == "E") {
          data.state = "R";
          // Never due at once: the first slot after now and the interval.
          if (!(data.reserveDate > now)) data.reserveDate = NextResendTime(now, interval);
        }
      } else if (data.state == "C") {
        data.state = "E";
      }
    }
    char text[32];
    Convert_COleDateTime2DateData(data.reserveDate, text);
    effects.rows.push_back({mail_id, data.state, text, data.sentError, data.sentOpen});
  }
}

ReceiveEngine::ReceiveEngine(EnvManager* env, SystemOption* options, CDatabaseEdit* database,
                             MailListViewer* mail_list, CommStatusSink* sink, Prompts* prompts,
                             Clock* clock)
    : impl_(new Impl) {
  impl_->env = env;
  impl_->options = options;
  impl_->database = database;
  impl_->mail_list = mail_list;
  impl_->sink = sink;
  impl_->prompts = prompts;
  impl_->clock = clock;
}

ReceiveEngine::~ReceiveEngine() = default;

void ReceiveEngine::SetBeforeTouchMail(std::function<int(int)> hook) {
  impl_->before_touch = std::move(hook);
}
void ReceiveEngine::SetCancelFlag(std::atomic<int>* cancel) {
  impl_->cancel = cancel != nullptr ? cancel : &impl_->own_cancel;
}
void ReceiveEngine::Cancel() {
  impl_->cancel->store(1);
  // A socket call in progress ends at once instead of at its time-out.
  std::lock_guard<std::mutex> lock(impl_->pop_mutex);
  if (impl_->active_pop != nullptr) impl_->active_pop->ForceTimeout();
}
bool ReceiveEngine::IsCancelled() const { return impl_->Cancelled(); }

int ReceiveEngine::RunReceive(const std::string& last_uid, const std::atomic<int>* editing_mail,
                              int dialogue_timeout_ms, int connect_timeout_ms) {
  Impl& m = *impl_;
  m.ResetRun();
  m.last_uid = last_uid;
  m.Status("受信を開始します");
  m.Wait(500);

  bool go = true;
  if (m.env == nullptr || m.options == nullptr || m.database == nullptr || m.mail_list == nullptr) {
    m.err.SetErrS(18006, "環境が設定されていません");
    m.error_flag = true;
    go = false;
  }
  // Effects of a run that was stopped in its commit are finished first.
  if (go && RecoverReceiveJournal(m.Store(), m.err) < 0) {
    m.error_flag = true;
    go = false;
  }
  ProcessedMessages processed(go ? ProcessedMessages::PathFor(*m.env) : std::string());
  if (go && processed.Load() < 0) {
    m.err.SetErrS(18003, "処理済みメールの記録(popdone.dat)を読み込めません");
    m.error_flag = true;
    go = false;
  }
  if (go) m.LoadQueues();  // a damaged queue only holds back its own kind
  if (go) m.stop_dead_addresses = StopDeadAddresses(*m.env);
  if (go) m.unsubscribe_key = EnvironmentIni(*m.env).LoadUnsubscribeKey(false);
  std::string password;
  if (go && !m.Cancelled() && m.AskPassword(&password) < 0) {
    m.error_flag = true;
    go = false;
  }
  const bool delete_handled = Option(m.options, 7) == "Y";

  if (go && !m.Cancelled()) {
    m.Status("受信サーバに接続中です");
    m.Wait(500);
    auto pop = std::make_unique<MailPop>();
    m.SetActivePop(pop.get());
    // A cancel that came before the client existed (during the pause above)
    // found nothing to interrupt: hand it on, or the login waits for a
    // silent server until its time-out.
    if (m.Cancelled()) pop->ForceTimeout();
    bool deleted_any = false;
    if (m.Login(*pop, password, dialogue_timeout_ms, connect_timeout_ms) != 1) {
      if (!m.Cancelled()) m.Fail(pop->GetErrMsg());
    } else {
      const std::string account = ProcessedMessages::Account(
          Option(m.options, 4), Option(m.options, 1), std::atoi(Option(m.options, 2).c_str()));
      m.effects.account = account;
      bool listed = false;
      if (!m.Cancelled()) {
        m.Status("受信状態を取得中です");
        m.Wait(500);
        listed = pop->PopListUidl() == 1;
        if (!listed && !m.Cancelled()) m.Fail(pop->GetErrMsg());
      }
      if (listed && !m.Cancelled()) {
        m.on_server = pop->GetMailNumber();
        const int start = FirstNewMessage(last_uid, *pop);
        m.new_messages = start < 0 ? 0 : m.on_server - start;
        m.processed = 0;
        if (m.sink) m.sink->Total(m.new_messages);
        m.Status(m.new_messages > 0 ? "受信中です" : "受信メールはありません");
        m.Wait(500);
        const bool complete = pop->GetListComplete() != 0;
        bool uids_everywhere = complete;
        std::unordered_set<std::string> present;
        for (int i = 0; i < m.on_server; ++i) {
          const std::string uid = pop->GetUidl(i);
          if (uid.empty())
            uids_everywhere = false;
          else
            present.insert(ProcessedMessages::MessageKey(uid, "", ""));
        }
        bool deferred = false;
        int i = start < 0 ? m.on_server : start;
        for (; i < m.on_server; ++i) {
          if (m.Cancelled()) break;
          const std::string uid = pop->GetUidl(i);
          std::string key = uid.empty() ? std::string() : ProcessedMessages::MessageKey(uid, "", "");
          Outcome outcome = Outcome::kHandled;
          int category = -1;  // none: applied by an earlier run
          if (key.empty() || !processed.Contains(account, key)) {
            if (pop->PopRetr(i) != 1) {
              if (!m.Cancelled()) m.Fail(pop->GetErrMsg());
              break;
            }
            if (m.Cancelled()) break;
            ReceivedMail mail;
            AnalyseReceivedMail(pop->GetMailData(), &mail);
            key = ProcessedMessages::MessageKey(uid, mail.message_id, pop->GetMailData());
            if (uid.empty()) present.insert(key);
            if (!processed.Contains(account, key)) {
              outcome = m.Process(mail, editing_mail, &category);
              if (outcome == Outcome::kHandled) m.effects.keys.push_back(key);
            }
          }
          if (m.sink && category >= 0) m.sink->Category(category);
          ++m.processed;
          if (m.sink) m.sink->Processed(m.processed);
          // A deferred message, and one whose processing failed, is fetched
          // again by the next run: LAST_UID stops before it.
          if (outcome == Outcome::kDeferred || outcome == Outcome::kFailed) deferred = true;
          if (delete_handled && outcome == Outcome::kHandled) {
            // Only marked: the server deletes at QUIT, which follows the
            // commit of the effects.
            if (pop->PopDelete(i) == 1) deleted_any = true;
          } else if (complete && !deferred) {
            m.last_uid = uid;
          }
        }
        // Keys of messages no longer on the server can go: with UIDs for
        // every message, all keys not listed; without, the keys not met in a
        // pass over the whole mailbox.
        const bool whole_pass = start == 0 && i >= m.on_server;
        if ((uids_everywhere || whole_pass) && !m.error_flag) {
          m.effects.prune = true;
          m.effects.present.assign(present.begin(), present.end());
        }
      }
      m.GatherEffects();
      if (CommitReceiveEffects(m.Store(), m.effects, m.err) < 0) {
        m.error_flag = true;
        // Nothing of this run counts as done: the server keeps every
        // message and LAST_UID stays where it was.
        if (deleted_any) pop->PopReset();
        m.last_uid = last_uid;
      }
    }
    if (pop->IsConnected()) pop->PopLogout();
    m.SetActivePop(nullptr);
  }

  int result;
  if (m.error_flag) {
    m.Status(m.err.GetLastMsg());
    m.Wait(3000);
    m.Status("受信が正常に終了しませんでした");
    m.Wait(500);
    result = -1;
  } else if (m.Cancelled()) {
    m.Status("受信をキャンセルしました");
    m.Wait(500);
    result = 1;
  } else {
    m.Status("受信が正常に終了しました");
    m.Wait(500);
    result = 0;
  }
  m.histories.clear();
  return result;
}

std::string ReceiveEngine::LastUid() const { return impl_->last_uid; }

int ReceiveEngine::PopBeforeSmtp(int connect_timeout_ms, int dialogue_timeout_ms) {
  Impl& m = *impl_;
  m.error_flag = false;
  m.err.Clear();
  std::string password;
  const int asked = m.AskPassword(&password);
  if (asked == -2) {
    m.error_flag = true;
    m.Status(m.err.GetLastMsg());
    return -1;
  }
  if (asked < 0) {
    m.error_flag = true;
    return POP_BEFORE_SMTP_PASSWORD_CANCELLED;
  }
  if (m.Cancelled()) {
    m.Status("受信サーバ接続をキャンセルしました");
    m.Wait(500);
    return POP_BEFORE_SMTP_CANCELLED_BEFORE;
  }
  m.Status("受信サーバに接続中です");
  m.Wait(500);
  MailPop pop;
  m.SetActivePop(&pop);
  if (m.Cancelled()) pop.ForceTimeout();  // a cancel before the client existed
  int result = 0;
  if (m.Login(pop, password, dialogue_timeout_ms, connect_timeout_ms) == 1) {
    m.Status("受信サーバ接続に成功しました");
  } else if (!m.Cancelled()) {
    m.Fail(pop.GetErrMsg());
    m.Status("受信サーバ接続中にエラーが発生しました");
    m.Wait(500);
    m.Status(m.err.GetLastMsg());
    result = -1;
  }
  m.Wait(500);
  if (pop.IsConnected()) pop.PopLogout();
  m.SetActivePop(nullptr);
  m.Status("受信サーバから切断しました");
  m.Wait(500);
  if (result == 0 && m.Cancelled()) {
    m.Status("受信サーバ接続をキャンセルしました");
    m.Wait(500);
    return POP_BEFORE_SMTP_CANCELLED_DURING;
  }
  return result;
}

int ReceiveEngine::MessagesOnServer() const { return impl_->on_server; }
int ReceiveEngine::NewMessages() const { return impl_->new_messages; }
int ReceiveEngine::Processed() const { return impl_->processed; }
CErrMsg& ReceiveEngine::GetErrMsg() { return impl_->err; }
bool ReceiveEngine::ErrorFlag() const { return impl_->error_flag; }
