#include "engine/receive_engine.h"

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
  std::string last_uid;
  int on_server = 0;
  int new_messages = 0;
  int processed = 0;
  bool error_flag = false;
  CErrMsg err;
};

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
void ReceiveEngine::SetBeforeTouchMail(std::function<int(int)> hook) { impl_->before_touch = std::move(hook); }
void ReceiveEngine::SetCancelFlag(std::atomic<int>* cancel) { impl_->cancel = cancel ? cancel : &impl_->own_cancel; }
void ReceiveEngine::Cancel() { impl_->cancel->store(1); }
bool ReceiveEngine::IsCancelled() const { return impl_->cancel->load() != 0; }
int ReceiveEngine::RunReceive(const std::string& last_uid, const std::atomic<int>*, int, int) {
  impl_->last_uid = last_uid;
  return -1;
}
std::string ReceiveEngine::LastUid() const { return impl_->last_uid; }
int ReceiveEngine::PopBeforeSmtp(int, int) { return -1; }
int ReceiveEngine::MessagesOnServer() const { return impl_->on_server; }
int ReceiveEngine::NewMessages() const { return impl_->new_messages; }
int ReceiveEngine::Processed() const { return impl_->processed; }
CErrMsg& ReceiveEngine::GetErrMsg() { return impl_->err; }
bool ReceiveEngine::ErrorFlag() const { return impl_->error_flag; }
