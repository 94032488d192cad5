/*
 * Saves one customer entered in the form. The field checks run first. Then, under
 * CustomerTableLock, an edit rereads the stored record, copies onto it only the editable fields
 * that differ from `original`, and runs the duplicate check and the save.
 */
#include "shell/customer_save.h"

#include "customers/database_edit.h"
#include "platform/user_prompt.h"
#include "storage/sequencer.h"

namespace {

// The elements a user can change.
bool Editable(int element) {
  // Elements outside these ranges are never copied from the form onto the stored record.
  return (element >= kElementEMail && element <= kElementOtherMailOK) ||
         (element >= kElementExtraA && element <= kElementExtraT) || element == kElementDeleteFlag;
}

}  // namespace

int SaveCustomer(CDatabaseEdit& db, EnvManager* env, const OneCustomer* original,
                 OneCustomer& edited, CustomerCheckFailure* failure) {
  if (!CheckCustomerFields(edited, ReadExtraAttributes(db), failure)) return CUSTOMERSAVE_REFUSED;

  const bool is_new = edited.id < 0;
  const char* failed_caption = is_new ? "個人情報の新規登録に失敗しました" : "個人情報の更新に失敗しました";
  auto db_failure = [&] {
    failure->text = db.GetErrMsg().GetLastMsg();
    failure->caption = failed_caption;
    failure->icon = MB_ICONWARNING;
    failure->element = -1;
    return CUSTOMERSAVE_FAILED;
  };

  CustomerTableLock lock;
  OneCustomer record = edited;
  if (!is_new) {
    // For an edit, the stored record replaces the form's copy. Example: the form changes 山田 to 山本
    // while another save sets DM consent to N. The name differs from `original` and is copied; the
    // consent matches `original`, so it stays N.
    if (db.GetOneCustomerForEdit(record, edited.id) < 0) return db_failure();
    for (int e = 0; e < kCustomerElementNumber; ++e) {
      if (!Editable(e)) continue;
      const std::string value = edited.GetElement(e);
      if (original == nullptr || original->GetElement(e) != value) record.SetElement(e, value);
    }
  }
  if (!CheckDuplicateAddress(db, record, failure)) return CUSTOMERSAVE_REFUSED;

  // The counter follows the highest ID, so a restored or imported customer
  // never gets its ID handed out again.
  Sequencer seq;
  // The counter is moved only when an env is given and the sequencer accepts it and the SEQ_DB
  // type.
  if (env != nullptr && seq.SetEnvManager(env) && seq.SetSeqType(SEQ_DB)) {
    seq.SetValue(db.GetMaxDBID() + 1);
  }
  if (db.SetOneCustomerInfo(record, 1) < 0) return db_failure();
  edited = record;
  return CUSTOMERSAVE_SAVED;
}
