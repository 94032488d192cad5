// AutoRegistration: turns the registration and refusal queues (autoreg.dat,
// autoref.dat) into customer changes.
//
// Refusals: every queued address sets "DM送付可否" to "N" on every customer
// with that address (compared without regard to case); the customer file is
// written before the refusal queue is emptied, so a crash in between applies
// a refusal twice (harmless) but never loses one.
//
// Registrations: the windows (queue_windows.h, the command line, the
// desktop) list the queued rows and call Register or Discard with the rows
// the user chose. A row whose address already belongs to a customer is only
// written over that customer when the conflict callback says so and the
// user confirms. Each handled row is removed from autoreg.dat right after
// the customer file was written.
//
// Messages and questions go through Prompts with the texts the user knows.
// Not thread-safe: one window (or the cycle worker) at a time. Customer
// changes hold the customer table's named mutex.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "storage/err_msg.h"

class EnvManager;
class SystemOption;
class CDatabaseEdit;
class Prompts;
class Clock;

// What the refusal window shows after the queue was applied.
struct RefusalOutcome {
  // Queued addresses in queue order, each once per queued request.
  std::vector<std::string> addresses;
  // Addresses that matched at least one customer, in queue order.
  std::vector<std::string> applied;
  // IDs of the customers whose "DM送付可否" became "N".
  std::vector<int> customer_ids;
  // The window's result text: "[" address "] " per applied address, or
  // "(登録されている個人情報に該当のメールアドレスはありません)".
  std::string text;
};

// A queued registration whose address already belongs to customer
// `customer_id` (deleted when `deleted`).
struct RegistrationConflict {
  int row = 0;              // row of the queue
  int customer_id = -1;
  bool deleted = false;
  std::string address;
  std::string heading;      // "個人情報ID[n] に上書きします" or the deleted form
  std::string explanation;  // the conflict window's explanation
};

class AutoRegistration {
 public:
  // The conflict window: true when the user chose "既存の個人情報に上書きする".
  using ConflictChooser = std::function<bool(const RegistrationConflict& conflict)>;

  // Borrowed; must outlive this object. `prompts` null: no questions (every
  // question takes its default, messages are dropped); `clock` null:
  // ProgramClock().
  AutoRegistration(EnvManager* env, SystemOption* options, CDatabaseEdit* database,
                   Prompts* prompts, Clock* clock);
  ~AutoRegistration();
  AutoRegistration(const AutoRegistration&) = delete;
  AutoRegistration& operator=(const AutoRegistration&) = delete;

  // Applies autoref.dat (see above). 0 (also for an empty queue); -1 when
  // the queue cannot be read or the customer file or the emptied queue
  // cannot be written (GetErrMsg()); the queue then keeps its rows.
  int ApplyRefusalQueue(RefusalOutcome* outcome);
  // The same for a list of addresses that comes from elsewhere (an
  // unsubscribe page's list): every customer with one of them gets
  // "DM送付可否" "N", and the customer file is written once. 0; -1 when it
  // cannot be written (GetErrMsg()).
  int ApplyRefusals(const std::vector<std::string>& addresses, RefusalOutcome* outcome);

  // The queued registrations, as the list shows them: 56 fields per row
  // (customer layout, ID "-1"). Reloads autoreg.dat. -1 when it cannot be
  // read.
  int LoadRegistrations(std::vector<std::vector<std::string>>* rows);

  // Registers the given rows (indices into the last LoadRegistrations, in
  // list order). Empty address: the message and the processing of the
  // selection ends. A conflicting row asks `choose` (null: kept), then the
  // overwrite question. The number of rows registered; -1 when a write
  // failed (GetErrMsg(); what was done before stays done).
  int Register(const std::vector<int>& rows, const ConflictChooser& choose);

  // Asks, for each given row, whether to discard it; Yes removes it from
  // autoreg.dat. The number of rows discarded; -1 when a write failed.
  int Discard(const std::vector<int>& rows);
  // Removes the rows without asking (the command line with --yes). The
  // number removed; -1 when the write failed.
  int DiscardWithoutAsking(const std::vector<int>& rows);

  CErrMsg& GetErrMsg();

 private:
  struct Impl;
  Impl* impl_;
};
