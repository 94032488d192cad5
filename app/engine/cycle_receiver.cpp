/*
 * Adapts a ReceiveEngine to the CycleReceiver interface for one send/receive cycle. Receiving, the
 * last UID, cancel and POP-before-SMTP pass straight through to the engine, while AfterReceive
 * builds an AutoRegistration from the same context and hands it to the queue windows. An
 * unattended cycle gives neither the engine nor the registration any prompts, and its queues go to
 * the headless windows.
 */
#include "engine/cycle_receiver.h"

#include "engine/auto_registration.h"
#include "engine/queue_windows.h"
#include "engine/receive_engine.h"
#include "engine/send_journal.h"

namespace {

class EngineReceiver : public CycleReceiver {
 public:
  EngineReceiver(const CycleContext& ctx, QueueWindows* windows, std::atomic<int>* cancel, bool unattended)
      : ctx_(ctx),
        windows_(windows),
        headless_(ctx.sink),
        engine_(ctx.env, ctx.options, ctx.db, ctx.list, ctx.sink, unattended ? nullptr : ctx.prompts,
                ctx.clock) {
    engine_.SetCancelFlag(cancel);
    EnvManager* env = ctx.env;
    SystemOption* options = ctx.options;
    CDatabaseEdit* db = ctx.db;
    MailListViewer* list = ctx.list;
    // The lambda captures the context's pointers by value, not this. Before the engine touches a
    // mail, that mail's send journal is replayed; any negative replay result becomes -1 for the
    // engine, every other result 0, and the error text is dropped.
    engine_.SetBeforeTouchMail([env, options, db, list](int mailId) {
      CErrMsg err;
      return ReplaySendJournal(env, options, db, list, mailId, &err) < 0 ? -1 : 0;
    });
  }

  int RunReceive(const std::string& lastUid, const std::atomic<int>* editingMail, int dialogueTimeoutMs,
                 int connectTimeoutMs) override {
    return engine_.RunReceive(lastUid, editingMail, dialogueTimeoutMs, connectTimeoutMs);
  }
  std::string LastUid() override { return engine_.LastUid(); }
  void Cancel() override { engine_.Cancel(); }
  int PopBeforeSmtp(int connectTimeoutMs, int dialogueTimeoutMs) override {
    return engine_.PopBeforeSmtp(connectTimeoutMs, dialogueTimeoutMs);
  }
  void AfterReceive(bool unattended) override {
    AutoRegistration queues(ctx_.env, ctx_.options, ctx_.db, unattended ? nullptr : ctx_.prompts, ctx_.clock);
    // The headless windows stand in both when the cycle is unattended and when no windows were
    // given, so a null `windows` never reaches AfterReceive.
    QueueWindows& windows = unattended || windows_ == nullptr ? headless_ : *windows_;
    windows.AfterReceive(queues);
  }

 private:
  CycleContext ctx_;
  QueueWindows* windows_;
  HeadlessQueueWindows headless_;
  ReceiveEngine engine_;
};

}  // namespace

std::unique_ptr<CycleReceiver> MakeEngineReceiver(const CycleContext& ctx, QueueWindows* windows,
                                                  std::atomic<int>* cancel, bool unattended) {
  return std::make_unique<EngineReceiver>(ctx, windows, cancel, unattended);
}
