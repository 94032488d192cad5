// The receive side of a cycle made of the ReceiveEngine and the queue
// windows: what CycleContext::makeReceiver returns in the program.
#pragma once

#include <atomic>
#include <memory>

#include "engine/comm_cycle.h"

class QueueWindows;

// `windows` (borrowed, may be null) shows the queues when someone can
// answer; unattended cycles use the headless windows (registrations stay
// queued, refusals are applied). The engine shares `cancel` and folds a
// send journal into a mail before it touches that mail.
std::unique_ptr<CycleReceiver> MakeEngineReceiver(const CycleContext& ctx, QueueWindows* windows,
                                                  std::atomic<int>* cancel, bool unattended);
