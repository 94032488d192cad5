#include "engine/send_engine.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "customers/database_edit.h"
#include "engine/comm_status_sink.h"
#include "engine/recipient_dispatcher.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_writer.h"
#include "mailstore/vel_email.h"
#include "mime/eml_file_decoder.h"
#include "mime/html_mail_encoder.h"
#include "mime/mail_word_insert.h"
#include "platform/host_name.h"
#include "platform/named_mutex.h"
#include "shell/clock.h"
#include "shell/prompts.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"
#include "storage/text_checks.h"
#include "storage/version_info.h"
#include "transport/mail_send.h"
#include "transport/transport_options.h"

namespace {

std::string Option(SystemOption* options, int index) {
  std::string value;
  if (options == nullptr || options->GetSODataFromMemoryPinPoint(index, value) != 0) return std::string();
  return value;
}

// Builds the X-Mailer value once per program run: "<InternalName> version
// <program version>/<library version>".
void EnsureXMailer() {
  if (!MailSend::GetXMailer().empty()) return;
  char name[256] = "";
  char version[256] = "";
  GetModuleFileInternalName(nullptr, name, sizeof name);
  GetModuleFileVersion(nullptr, version, sizeof version);
  std::string versions = std::string(version) + "/" + MailSend::GetDllVersion();
  std::string cleaned;
  for (char c : versions) {
    if (c == ' ') continue;
    cleaned += c == ',' ? '.' : c;
  }
  std::string value = std::string(name) + " version " + cleaned;
  MailSend::SetXMailer(value.c_str());
}

}  // namespace

int ReplyCodeOfText(const std::string& text) {
  // The transport puts the server's reply in brackets: "...\r\n[550 5.1.1 ...]".
  size_t open = text.rfind('[');
  while (open != std::string::npos) {
    if (open + 4 <= text.size() && isdigit(static_cast<unsigned char>(text[open + 1])) &&
        isdigit(static_cast<unsigned char>(text[open + 2])) &&
        isdigit(static_cast<unsigned char>(text[open + 3]))) {
      return atoi(text.substr(open + 1, 3).c_str());
    }
    if (open == 0) break;
    open = text.rfind('[', open - 1);
  }
  return 0;
}

DateTime NextResendTime(const DateTime& now, int minIntervalMinutes) {
  // The timer starts cycles on minutes divisible by ten: the slot after the
  // one holding `now`, moved on by whole slots until the interval is over.
  DateTime slot(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute() / 10 * 10, 0);
  DateTime next = slot.AddMinutes(10);
  DateTime earliest = now.AddMinutes(std::max(0, minIntervalMinutes));
  if (next < earliest) {
    long long slots = (earliest.SecondsSince(next) + 599) / 600;
    next = next.AddSeconds(slots * 600);
  }
  return next;
}

SendEngine::SendEngine(EnvManager* env, SystemOption* options, CDatabaseEdit* db, MailListViewer* list,
                       CommStatusSink* sink, Prompts* prompts, Clock* clock)
    : env_(env),
      options_(options),
      db_(db),
      list_(list),
      sink_(sink),
      prompts_(prompts),
      clock_(clock),
      historyMutex_(std::make_unique<NamedMutex>("HISTORY_LIST_VIEWER_MUTEX")) {}

SendEngine::~SendEngine() { ReleaseRun(); }

void SendEngine::ReleaseRun() {
  if (journal_.IsOpen()) Checkpoint(false);
  writer_.reset();
  pending_.reset();
  history_.reset();
}

void SendEngine::SetTimeouts(int beforeConnectMs, int connectedMs) {
  timeoutBeforeConnect_ = beforeConnectMs > 0 ? beforeConnectMs : kDefaultSmtpTimeoutMs;
  timeoutConnected_ = connectedMs > 0 ? connectedMs : kDefaultSmtpTimeoutMs;
}

void SendEngine::Status(const std::string& text) {
  if (sink_ != nullptr) sink_->StatusText(text);
}

void SendEngine::Cancel() {
  cancel_.store(1);
  std::lock_guard<std::mutex> lock(smtpMutex_);
  for (MailSend* smtp : activeSmtp_) smtp->ForceTimeout();
}

void SendEngine::Wait(int ms) {
  Clock& clock = clock_ != nullptr ? *clock_ : ProgramClock();
  clock.Sleep(ms, &cancel_);
}

int SendEngine::IsExcluded(int customerId) {
  if (db_ == nullptr) return 2;
  OneCustomer c;
  if (db_->GetOneCustomerForEdit(c, customerId) != 0) return 2;
  if (c.deleteFlag == "Y") return 1;
  if (c.dmOk == "N") return 3;
  return 0;
}

int SendEngine::IsPcAddress(int customerId) {
  if (db_ == nullptr) return 0;
  OneCustomer c;
  if (db_->GetOneCustomerForEdit(c, customerId) != 0) return 0;
  return CVelEmail::GetTermTypeFromMailAddr(c.data[kElementEMail - 1].c_str()) == TERM_NORMAL ? 1 : 0;
}

int SendEngine::RecordRecipientResult(int customerId, const std::string& state,
                                      const std::string& messageId) {
  SendJournalRecord record;
  return RecordResult(customerId, state, messageId, &record);
}

int SendEngine::RecordResult(int customerId, const std::string& state, const std::string& messageId,
                             SendJournalRecord* record) {
  // The history's own mutex, held once for the handful of operations below
  // (each would otherwise take and release it, a system call pair apiece).
  NamedMutexLock hold(*historyMutex_);
  record->customerId = customerId;
  record->messageId = messageId;
  record->date = (clock_ != nullptr ? *clock_ : ProgramClock()).Now();
  record->state = state;
  record->removed = state == "C" ? 1 : 0;
  int waiting = 0;
  std::string written = state;
  bool existed = history_->TransferMessageID(customerId, messageId, 1) != -4;
  if (!existed) {
    HistorySet h;
    h.customerId = customerId;
    h.state = state;
    h.retryNum = 0;
    h.openFlag = "N";
    h.messageId = messageId;
    h.lastSendDate = record->date;
    history_->SetHDataFromStructToMemory(h);
  }
  if (state == "E") {
    if (history_->CheckRetrySendOK(customerId, 0) == 0) {
      history_->RetryNumInc(customerId);
      written = "W";
      waiting = 1;
    } else {
      record->removed = 1;
      CustomerTableLock lock;
      OneCustomer c;
      if (db_->GetOneCustomerForEdit(c, customerId) == 0) {
        c.dmOk = "N";
        if (db_->SetOneCustomerInfo(c, 0) == 0) customersChanged_ = true;
      }
      record->dmOff = 1;
    }
  }
  if (!existed || written != state) history_->TransferState(customerId, written, 1);
  if (existed) history_->TransferLastSendDate(customerId, record->date, 1);
  record->state = written;
  int retry = 0;
  history_->TransferRetryNum(customerId, retry, 0);
  record->retryNum = retry;
  if (record->removed) removedSinceCheckpoint_.push_back(customerId);
  return waiting;
}

int SendEngine::JournalAppend(const SendJournalRecord& record) {
  if (journal_.Append(record) != 0) {
    err_.SetErrS(13999, "送信ジャーナルを書き込めませんでした\r\n[%s]",
                 SendJournal::PathFor(env_, mailId_).c_str());
    return -1;
  }
  return 0;
}

int SendEngine::Checkpoint(bool reopen) {
  if (pending_ == nullptr || history_ == nullptr) return 0;
  if (!removedSinceCheckpoint_.empty()) {
    pending_->RemoveDBIDs(removedSinceCheckpoint_);
    removedSinceCheckpoint_.clear();
  }
  if (pending_->WriteAllOnMemoryDBIDToFile() != 0) {
    CErrMsg::Copy(err_, pending_->GetErrMsg());
    return -12;
  }
  if (history_->WriteHDataFromMemoryToFile() != 0) {
    CErrMsg::Copy(err_, history_->GetErrMsg());
    return -13;
  }
  if (customersChanged_) {
    if (db_->WriteFromMemoryToFile() != 0) {
      CErrMsg::Copy(err_, db_->GetErrMsg());
      return -13;
    }
    customersChanged_ = false;
  }
  if (SaveSendResult(0) != 0) return -14;
  if (journal_.Discard() != 0) {
    err_.SetErrS(13999, "送信ジャーナルを削除できませんでした\r\n[%s]",
                 SendJournal::PathFor(env_, mailId_).c_str());
    return -12;
  }
  sinceCheckpoint_ = 0;
  if (reopen) {
    SendJournalBase base{historyRowsAtStart_, errorCustomersAtStart_, processed_, failed_};
    if (journal_.Begin(env_, mailId_, base) != 0) {
      err_.SetErrS(13999, "送信ジャーナルを書き込めませんでした\r\n[%s]",
                   SendJournal::PathFor(env_, mailId_).c_str());
      return -12;
    }
  }
  return 0;
}

int SendEngine::Prepare() {
  if (env_ == nullptr || options_ == nullptr || db_ == nullptr || list_ == nullptr) return -10;
  // A journal left by an earlier process is folded in before anything
  // reads the files it describes.
  if (ReplaySendJournal(env_, options_, db_, list_, mailId_, &err_) < 0) return -13;
  writer_ = std::make_unique<MailWriter>();
  writer_->SetTermNum(kTermTypeCount);
  writer_->SetEnvManager(env_);
  if (writer_->SetMailFromFile(mailId_) != 1) {
    CErrMsg::Copy(err_, writer_->GetErrMsg());
    return -11;
  }
  pending_ = std::make_unique<ExtractResultDetail>();
  pending_->SetEnvManager(env_);
  pending_->SetMailListViewer(list_);
  pending_->SetDatabaseEdit(db_);
  if (pending_->SetTypeAndID(ERTYPE_MAIL, mailId_) != 0) {
    CErrMsg::Copy(err_, pending_->GetErrMsg());
    return -12;
  }
  if (pending_->GetDBIDListFromFileToMemory() != 0) {
    int code = pending_->GetErrMsg().GetLastCode();
    if (code == 3201 || code == 3202 || code == 3105) return -1;
    CErrMsg::Copy(err_, pending_->GetErrMsg());
    return -13;
  }
  history_ = std::make_unique<HistoryListViewer>();
  history_->SetEnvManager(env_);
  history_->SetSystemOption(options_);
  history_->SetDatabaseEdit(db_);
  history_->SetMailListViewer(list_);
  history_->SetMailID(mailId_, 0);
  int loaded = history_->GetHDataFromFileToMemory();
  if (loaded >= 0 || loaded == -21 || loaded == -22) {
    std::vector<HistorySet> rows;
    historyRowsAtStart_ = history_->GetHDataFromMemoryToStruct(rows, -1, -1);
    int errors = history_->CountErrorCustomerNum();
    errorCustomersAtStart_ = errors >= 0 ? errors : -1;
    return 0;
  }
  CErrMsg::Copy(err_, history_->GetErrMsg());
  return -14;
}

int SendEngine::PreFilter(bool html) {
  std::vector<int> ids;
  if (pending_->GetDBIDToCListInt(ids, 0) != 0) {
    CErrMsg::Copy(err_, pending_->GetErrMsg());
    return -2;
  }
  std::vector<int> drop;
  {
    // One hold of the customer table for the whole pass.
    CustomerTableLock lock;
    for (int id : ids) {
      if (IsExcluded(id) != 0 || (html && IsPcAddress(id) == 0)) drop.push_back(id);
    }
  }
  if (!drop.empty()) pending_->RemoveDBIDs(drop);
  if (pending_->WriteAllOnMemoryDBIDToFile() != 0) {
    CErrMsg::Copy(err_, pending_->GetErrMsg());
    return -3;
  }
  if (pending_->GetDBIDListFromFileToMemory() != 0 && pending_->GetErrMsg().GetLastCode() != 3202) {
    CErrMsg::Copy(err_, pending_->GetErrMsg());
    return -4;
  }
  return 0;
}

int SendEngine::PrepareBodies(bool html) {
  subjects_.assign(kTermTypeCount, std::string());
  bodies_.assign(kTermTypeCount, std::string());
  for (int term = 0; term < kTermTypeCount; ++term) {
    subjects_[static_cast<size_t>(term)] = writer_->GetMailElement(0, term);
    if (writer_->GetMailElementLength(1, term) != 0) bodies_[static_cast<size_t>(term)] = writer_->GetMailElement(1, term);
  }
  htmlPlain_.clear();
  htmlText_.clear();
  if (html) {
    EmlFileDecoder eml;
    eml.EmlDecode(bodies_[0]);
    htmlPlain_ = eml.GetPlainText();
    htmlText_ = eml.GetHtmlText();
  }
  return 0;
}

int SendEngine::RunSend(int mailId) {
  ReleaseRun();
  // The cancel and window-ended flags are the cycle's: never cleared here.
  mailId_ = mailId;
  total_ = processed_ = succeeded_ = failed_ = skipped_ = 0;
  historyRowsAtStart_ = errorCustomersAtStart_ = -1;
  errorFlag_ = retryPending_ = refusalRetry_ = 0;
  finished_ = false;
  customersChanged_ = false;
  removedSinceCheckpoint_.clear();
  sinceCheckpoint_ = 0;
  err_.Clear();

  Status("送信を開始します");
  if (SaveSendResult(0) != 0) {
    errorFlag_ = 1;
    return -14;
  }
  Wait(500);

  if (!Stopped()) {
    int prepared = Prepare();
    if (prepared == -1) {
      finished_ = true;
      Status("送信対象が0件です");
      Wait(500);
      return 0;
    }
    if (prepared != 0) {
      errorFlag_ = 1;
      return -1;
    }
  }
  if (Stopped()) {
    Status(Cancelled() ? "送信をキャンセルしました" : "送信可能時刻が終わりました");
    Wait(500);
    return -1;
  }

  std::string flags = list_->GetMailListElement(mailId_, MAILLIST_FLAGS);
  bool html = flags.size() >= 2 && flags[1] == 'Y';

  int filtered = PreFilter(html);
  if (filtered != 0) {
    errorFlag_ = 1;
    return filtered;
  }
  if (writer_->GetMailElementLength(1, 0) == 0) {
    err_.SetErr(14001);
    errorFlag_ = 1;
    return -5;
  }
  PrepareBodies(html);
  bool receipt = Option(options_, 67) == "Y";

  Status("送信サーバに接続中です");
  Wait(500);
  server_ = Option(options_, 8);
  std::string portText = Option(options_, 9);
  port_ = portText.empty() ? 25 : atoi(portText.c_str());
  if (port_ <= 0) port_ = 25;
  std::string account = Option(options_, 4);
  localPart_ = account.empty() ? std::to_string(mailId_) : std::to_string(mailId_) + "." + account;
  hostName_ = LocalHostName();
  xSender_ = account + "@" + Option(options_, 1);
  sender_ = Option(options_, 0);
  senderName_ = Option(options_, 82);
  date_ = MailSend::MakeSmtpDateNow(Option(options_, 10).c_str());
  EnsureXMailer();

  std::vector<int> ids;
  pending_->GetDBIDToCListInt(ids, 0);
  total_ = static_cast<int>(ids.size());
  // Checkpoints grow with the list so that their total cost stays linear.
  checkpointEvery_ = std::max(kCheckpointEvery, total_ / 8);
  SendJournalBase base{historyRowsAtStart_, errorCustomersAtStart_, 0, 0};
  if (journal_.Begin(env_, mailId_, base) != 0) {
    err_.SetErrS(13999, "送信ジャーナルを書き込めませんでした\r\n[%s]",
                 SendJournal::PathFor(env_, mailId_).c_str());
    errorFlag_ = 1;
    return -12;
  }
  Status("送信中です");
  if (sink_ != nullptr) sink_->Total(total_);
  Wait(500);
  if (sink_ != nullptr) sink_->Processed(0);

  int result = SendLoop(html, receipt);

  // Every end folds the journal into the files.
  int folded = Checkpoint(false);
  if (folded != 0) {
    errorFlag_ = 1;
    if (result == 0) result = folded;
    Status(err_.GetLastMsg());
  }

  if (Cancelled() && !finished_) {
    Status("送信をキャンセルしました");
    Wait(500);
    return -1;
  }
  if (WindowEnded() && !finished_) {
    Status("送信可能時刻が終わりました");
    Wait(500);
    return -1;
  }
  if (errorFlag_) {
    if (err_.GetLastCode() != 0) {
      Status(err_.GetLastMsg());
      Wait(500);
    }
    Status("送信が正常に終了しませんでした");
    Wait(500);
    return result;
  }
  Status("送信が正常に終了しました");
  Wait(500);
  return 0;
}

// The run's recipients for its sessions: hands them out under the run's
// lock and knows when the list was worked through.
class SendEngine::RecipientSource {
 public:
  RecipientSource(std::vector<int> ids, std::vector<std::string> domains, int perMinute)
      : dispatcher_(std::move(ids), std::move(domains), perMinute) {}
  RecipientDispatcher dispatcher_;
  int inFlight = 0;
  int result = 0;  // the first failure that ended the run, or -10
};

struct SendEngine::Session {
  MailSend smtp;
};

int SendEngine::SendLoop(bool html, bool receipt) {
  std::vector<int> ids;
  pending_->GetDBIDToCListInt(ids, 0);
  if (ids.empty()) {
    finished_ = true;
    return 0;
  }
  std::vector<std::string> domains;
  if (domainPerMinute_ > 0) {
    domains.reserve(ids.size());
    CustomerTableLock lock;
    for (int id : ids) {
      OneCustomer c;
      db_->GetOneCustomerForEdit(c, id);
      domains.push_back(RecipientDispatcher::DomainOf(c.data[kElementEMail - 1]));
    }
  }
  RecipientSource source(ids, std::move(domains), domainPerMinute_);
  runStopped_ = false;
  const int count = std::min(sessions_, static_cast<int>(ids.size()));
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < count; ++i) sessions.push_back(std::make_unique<Session>());
  {
    std::lock_guard<std::mutex> lock(smtpMutex_);
    for (auto& session : sessions) activeSmtp_.push_back(&session->smtp);
    // A cancel that came before the clients existed found nothing to end.
    if (Cancelled()) {
      for (MailSend* smtp : activeSmtp_) smtp->ForceTimeout();
    }
  }
  // The first session runs on this thread: one session is the plain loop.
  std::vector<std::thread> others;
  for (int i = 1; i < count; ++i) {
    others.emplace_back([this, &sessions, &source, i, html, receipt] {
      SessionLoop(*sessions[static_cast<size_t>(i)], source, html, receipt);
    });
  }
  SessionLoop(*sessions[0], source, html, receipt);
  for (std::thread& t : others) t.join();
  {
    std::lock_guard<std::mutex> lock(smtpMutex_);
    activeSmtp_.clear();
  }
  return source.result;
}

void SendEngine::SessionLoop(Session& session, RecipientSource& source, bool html, bool receipt) {
  Clock& clock = clock_ != nullptr ? *clock_ : ProgramClock();
  for (;;) {
    if (Stopped() || runStopped_) break;
    int id = 0;
    long long waitSeconds = 0;
    RecipientDispatcher::Result next;
    {
      std::lock_guard<std::mutex> lock(runMutex_);
      next = source.dispatcher_.Next(clock.Now(), &id, &waitSeconds);
      if (next == RecipientDispatcher::kRecipient) ++source.inFlight;
    }
    if (next == RecipientDispatcher::kNone) break;
    if (next == RecipientDispatcher::kWait) {
      // Every recipient left waits for its domain's pace; in short steps so
      // that a cancel or the window's end is seen.
      Wait(static_cast<int>(std::min<long long>(waitSeconds, 1) * 1000));
      continue;
    }
    int one = SendOne(id, html, receipt, session);
    bool more = false;
    {
      std::lock_guard<std::mutex> lock(runMutex_);
      --source.inFlight;
      if (one == -10) {
        if (source.result == 0) source.result = -10;
        continue;
      }
      if (one < 0) {
        if (source.result == 0 || source.result == -10) source.result = one;
        runStopped_ = true;
        break;
      }
      ++processed_;
      if (sink_ != nullptr) sink_->Processed(processed_);
      more = !source.dispatcher_.Exhausted();
      if (++sinceCheckpoint_ >= checkpointEvery_ && more) {
        int cp = Checkpoint(true);
        if (cp != 0) {
          errorFlag_ = 1;
          source.result = cp;
          runStopped_ = true;
          break;
        }
      }
      if (!more && source.inFlight == 0 && !runStopped_) finished_ = true;
    }
    if (Stopped() || !more) break;
    if (delay_ > 0) Wait(delay_);
  }
  session.smtp.Disconnect();
}

namespace {

// The transaction broke because the connection is gone or going: a
// dropped or timed-out connection, or a 421 (the server closes the channel,
// RFC 5321 3.8).
bool ConnectionLost(MailSend& smtp, int sent) {
  if (sent == -2 || sent == -3 || sent == -5) return true;
  if (sent == -4) return smtp.GetLastReplyCode() == 421;
  if (sent == 0) {
    std::vector<MailSendErr> refused;
    smtp.GetErrList(refused);
    return !refused.empty() && refused[0].GetReplyCode() == 421;
  }
  return false;
}

}  // namespace

// The transaction of one message on the session's connection (a new one
// when it has none); MailSend's result, or -100 when the settings of the
// connection are unusable (reason in the client's error). A reused
// connection that breaks before the data went out is replaced, and the
// message goes once more over the fresh one.
int SendEngine::Transact(Session& session, const std::string& address,
                         const std::function<void(MailSend&)>& fill, bool* reusedConnection) {
  MailSend& smtp = session.smtp;
  for (int attempt = 0;; ++attempt) {
    bool reused = smtp.IsConnected() != 0;
    *reusedConnection = reused;
    if (!reused) {
      // Settings of a connection apply while none is open.
      smtp.SetContCountMax(messagesPerSession_);
      smtp.SetTimeOutTime(static_cast<unsigned>(timeoutConnected_));
      smtp.SetTimeOutTimeBeforeConnect(static_cast<unsigned>(timeoutBeforeConnect_));
      smtp.SetSmtpHost(server_.c_str(), port_);
      if (ApplySmtpOptions(smtp, *options_) != 0) return -100;
    }
    fill(smtp);
    smtp.AddRecipient(address.c_str());
    int sent = smtp.Send();
    if (attempt == 0 && reused && ConnectionLost(smtp, sent) && !smtp.LastDataSent() && !Stopped() &&
        !smtp.IsCancelled()) {
      if (smtp.IsConnected()) smtp.Disconnect();
      continue;
    }
    return sent;
  }
}

// One recipient: 0 handled (whatever the server said), -10 customer not
// readable (stays pending), another negative value ends the run. The
// message is built and sent without the run's lock; its outcome is recorded
// under it.
int SendEngine::SendOne(int customerId, bool html, bool receipt, Session& session) {
  OneCustomer customer;
  if (db_->GetOneCustomerForEdit(customer, customerId) != 0) {
    std::lock_guard<std::mutex> lock(runMutex_);
    CErrMsg::Copy(err_, db_->GetErrMsg());
    errorFlag_ = 1;
    retryPending_ = 1;
    return -10;
  }
  const std::string address = customer.data[kElementEMail - 1];
  SendJournalRecord record;
  record.customerId = customerId;
  record.state = "-";
  record.removed = 1;
  record.date = (clock_ != nullptr ? *clock_ : ProgramClock()).Now();

  auto skip = [&](const std::string& why) {
    std::lock_guard<std::mutex> lock(runMutex_);
    if (!why.empty()) Status(why);
    ++skipped_;
    removedSinceCheckpoint_.push_back(customerId);
    return JournalAppend(record) == 0 ? 0 : (errorFlag_ = 1, -12);
  };
  // One read of the customer serves the exclusion and terminal checks.
  if (customer.deleteFlag == "Y" || customer.dmOk == "N") return skip(std::string());
  if (MailAddressChecker(address.c_str()) == 0) {
    // Nothing of a malformed address may reach the SMTP dialogue.
    return skip("[ID:" + std::to_string(customerId) + "] メールアドレスが正しくないため送信しません: " + address);
  }

  MailWordInsert merge;
  std::string body;
  std::string type = "text", subtype = "plain", params = "; charset=ISO-2022-JP";
  int term = 0;
  if (html) {
    if (CVelEmail::GetTermTypeFromMailAddr(address.c_str()) != TERM_NORMAL) return skip(std::string());
    HtmlMailEncoder encoder;
    encoder.SetPlainText(merge.GetMailWordInsert(customer, htmlPlain_, 0));
    encoder.SetHtmlText(merge.GetMailWordInsert(customer, htmlText_, 1));
    encoder.Encode();
    body = encoder.GetMailBodyString();
    encoder.GetContentTypeString(type, subtype, params);
  } else {
    term = CVelEmail::GetTermTypeFromMailAddr(address.c_str());
    if (term < 0 || term >= static_cast<int>(bodies_.size()) || bodies_[static_cast<size_t>(term)].empty()) term = 0;
    body = merge.GetMailWordInsert(customer, bodies_[static_cast<size_t>(term)], 0);
  }
  // Merge fields in the subject are replaced like those of the body.
  std::string subject = merge.GetMailWordInsert(customer, subjects_[static_cast<size_t>(term)], 0);
  std::string messageId = MailSend::MakeMessageID(server_.c_str(), localPart_.c_str(), hostName_.c_str());
  std::string toName = customer.data[kElementNameSei - 1] + customer.data[kElementNameMei - 1];

  bool reused = false;
  int sent = Transact(session, address, [&](MailSend& smtp) {
    smtp.ClearMail();
    smtp.ClearRecipient();
    smtp.SetMessageID(messageId.c_str());
    smtp.SetBody(body.c_str());
    smtp.SetContentType(type.c_str(), subtype.c_str(), params.c_str());
    smtp.SetSenderAddr(sender_.c_str());
    smtp.SetHeader("From", senderName_.c_str(), sender_.c_str());
    smtp.AddHeader("To", toName.c_str(), address.c_str());
    smtp.AddHeader("Subject", subject.c_str());
    smtp.AddHeader("Date", date_.c_str());
    if (receipt) smtp.AddHeader("Disposition-Notification-To", "", sender_.c_str());
    smtp.AddHeader("X-Sender", xSender_.c_str());
    AddListUnsubscribe(smtp, customerId, address, sender_, unsubscribe_);
  }, &reused);
  MailSend& smtp = session.smtp;

  std::lock_guard<std::mutex> lock(runMutex_);
  if (sent == -100) {
    CErrMsg::Copy(err_, smtp.GetErrMsg());
    errorFlag_ = 1;
    retryPending_ = 1;
    return -11;
  }
  if (sent >= 1) {
    ++succeeded_;
    RecordResult(customerId, "C", messageId, &record);
    return JournalAppend(record) == 0 ? 0 : (errorFlag_ = 1, -12);
  }
  int code = 0;
  bool recipientRefusal = false;
  if (sent == 0) {
    std::vector<MailSendErr> refused;
    smtp.GetErrList(refused);
    if (!refused.empty()) {
      code = refused[0].GetReplyCode();
      if (code == 0) code = ReplyCodeOfText(refused[0].message);
      err_.SetErrS(refused[0].errorCode, "%s", refused[0].message.c_str());
    }
    recipientRefusal = true;
  } else if (sent == -4) {
    code = smtp.GetLastReplyCode();
    if (code == 0) code = ReplyCodeOfText(smtp.GetErrMsg().GetLastMsg());
    CErrMsg::Copy(err_, smtp.GetErrMsg());
    // The only recipient of this transaction refused at the end of the
    // data is that recipient's refusal, as at RCPT TO.
    recipientRefusal = smtp.GetLastReplyStep() == MailSend::kStepEndOfData;
  } else {
    CErrMsg::Copy(err_, smtp.GetErrMsg());
  }
  errorFlag_ = 1;
  if (recipientRefusal && code >= 500) {
    // A permanent refusal counts against the customer's retries.
    ++failed_;
    if (RecordResult(customerId, "E", messageId, &record) == 1) {
      retryPending_ = 1;
      refusalRetry_ = 1;
    }
    return JournalAppend(record) == 0 ? 0 : -12;
  }
  if (recipientRefusal) {
    // 4xx (greylisting, a full mailbox): the customer is not charged; the
    // recipient stays pending and the mail is tried again later.
    retryPending_ = 1;
    Status("[ID:" + std::to_string(customerId) + "] " + err_.GetLastMsg());
    return 0;
  }
  if (sent == -4 && code >= 500) {
    // The server refused the whole transaction (MAIL FROM or the message):
    // trying again would meet the same answer.
    return -11;
  }
  retryPending_ = 1;
  if (reused && smtp.LastDataSent() && ConnectionLost(smtp, sent)) {
    // A reused connection broke after the message went out: the server may
    // have it, so it is not sent again in this run. The recipient stays
    // pending; the next one gets a fresh connection, whose failure would end
    // the run.
    Status("[ID:" + std::to_string(customerId) + "] " + err_.GetLastMsg());
    return 0;
  }
  return -11;
}

void SendEngine::Box(const char* text, int variant) {
  static const char* const kCaptions[] = {
      "送信結果保存エラー（１）", "送信結果保存エラー（２）", "送信結果保存エラー（３）",
      "送信結果保存エラー（４）", "送信結果保存エラー（５）", "送信結果保存エラー（６）"};
  // The window-owned caption of each pair when a status window is shown.
  const char* caption = kCaptions[variant * 2 + (sink_ != nullptr ? 0 : 1)];
  if (prompts_ == nullptr || prompts_->Unattended()) {
    Status(std::string(caption) + ": " + text);
    return;
  }
  prompts_->MessageBox(text, caption, MB_OK | MB_ICONERROR);
}

int SendEngine::SaveSendResult(int final) {
  if (list_ == nullptr) return -1;
  MailViewData row;
  if (list_->GetOneMailViewData(mailId_, row) != 1) {
    Box("メール一覧情報からのデータ取得に失敗しました", 0);
    return -1;
  }
  if (historyRowsAtStart_ >= 0) row.sentAll = historyRowsAtStart_ + processed_;
  if (errorCustomersAtStart_ >= 0) row.sentError = errorCustomersAtStart_ + failed_;
  DateTime now = (clock_ != nullptr ? *clock_ : ProgramClock()).Now();
  bool move = false;
  if (final == 0) {
    row.state = "A";
  } else if (Cancelled() && !finished_) {
    row.state = "D";
  } else if (WindowEnded() && !finished_) {
    row.state = "R";
    move = true;
  } else if (!errorFlag_) {
    row.state = "C";
  } else if (retryPending_) {
    row.state = "R";
    move = true;
  } else {
    row.state = "E";
  }
  if (move) {
    // Never due again at once: the next slot of the timer after now, and
    // after a refusal not before the resend interval.
    int interval = 0;
    if (refusalRetry_) interval = atoi(Option(options_, 66).c_str());
    DateTime next = NextResendTime(now, interval);
    if (!row.reserveDate.IsValid() || row.reserveDate < next) row.reserveDate = next;
  }
  if (list_->CorrectMailListFromMailViewData(row) != 1) {
    Box("メール一覧情報へのデータ設定に失敗しました", 1);
    return -1;
  }
  if (list_->WriteAllMailListToFile() != 1) {
    Box("メール一覧情報の保存に失敗しました", 2);
    return -1;
  }
  return 0;
}
