/*
 * Keeps one condition set in memory as a table of 15 records of 7 text fields, and applies single
 * conditions to lists of customer IDs. SetTypeAndID binds the owner type and ID, which choose the
 * file path. GetExtractConditionFromFileToMemory must run before any per-condition call, because
 * CheckSetShape refuses any table that is not 15 by 7. Conditions are read and stored at record
 * tab * 5 + condition, and each store sets itsDirty, which Save checks before skipping an
 * unchanged set. PracticalExtractAction reads a condition back from the table, picks value or
 * range tests by the element's database type, and filters the IDs in place.
 */
#include "mailstore/extract_action.h"

#include "storage/damaged_file.h"

#include <cstdlib>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "mailstore/extract_match.h"
#include "mailstore/mail_paths.h"
#include "platform/user_prompt.h"
#include "storage/text_utils.h"

namespace {

// Records are stored tab by tab, so tab 1, condition 3 is record 1 * 5 + 3 = 8.
constexpr int kConditionRecords = kExtractTabCount * kExtractConditionCount;
// With -1 kept for an unused condition, the accepted elements run from 0 up to this value, 55 by
// the header's range.
constexpr int kMaxElement = kCustomerElementNumber - 1;

// Fields of an unused condition in ExtractConditionElement order: element -1, kind E, no values,
// equal flag Y, empty bounds, range flag Y. These are the same values as OneExtractCondition's
// defaults.
const char* const kDefaultCondition[kExtractConditionElementCount] = {"-1", "E", "", "Y",
                                                                      "",   "",  "Y"};

// The constructors are the only callers, and they have no return code to give. The text of the
// last SetErr is shown first, so the user sees the reason even when the exception is caught.
[[noreturn]] void Abort(CErrMsg& err) {
  ShowMessageBox(err.GetLastMsg(), MB_OK | MB_ICONERROR);
  throw UserAbortException();
}

}  // namespace

// itsTemp gets one slot per field, so the store path can index it by ExtractConditionElement
// without growing it.
ExtractAction::ExtractAction() : itsTemp(kExtractConditionElementCount) {}

// Both setters refuse null and refuse a second call. This object is fresh, so a 0 here can only
// mean a null argument.
ExtractAction::ExtractAction(EnvManager* env, CDatabaseEdit* db) : ExtractAction() {
  if (SetEnvManager(env) == 0) {
    itsErrMsg.SetErr(6002);
    Abort(itsErrMsg);
  }
  if (SetDatabaseEdit(db) == 0) {
    itsErrMsg.SetErr(6005);
    Abort(itsErrMsg);
  }
}

// The environment and database are bound first, so an owner failure such as a mail with ID -1 is
// reported only after both are set.
ExtractAction::ExtractAction(EnvManager* env, CDatabaseEdit* db, ECTYPE type, int id)
    : ExtractAction(env, db) {
  if (SetTypeAndID(type, id) != 0) Abort(itsErrMsg);
}

ExtractAction::ExtractAction(EnvManager* env, CDatabaseEdit* db, int type, int id)
    : ExtractAction(env, db, static_cast<ECTYPE>(type), id) {}

ExtractAction::~ExtractAction() = default;

// The setter is write-once: a second call returns 0 even with the same pointer. Whichever of the
// two setters runs second hands the environment to the database, so either call order gives the
// database its environment.
int ExtractAction::SetEnvManager(EnvManager* env) {
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  if (itsDatabase != nullptr) itsDatabase->SetEnvManager(env);
  return 1;
}

int ExtractAction::SetDatabaseEdit(CDatabaseEdit* db) {
  if (itsDatabase != nullptr || db == nullptr) return 0;
  itsDatabase = db;
  if (itsEnv != nullptr) itsDatabase->SetEnvManager(itsEnv);
  return 1;
}

// Only the mail/-1 pair is refused here. An unknown type or an ID below -1 is accepted and refused
// later by CheckOwner; for example, mail with ID -2 loads as -10.
int ExtractAction::SetTypeAndID(ECTYPE type, int id) {
  if (type == ECTYPE_MAIL && id == -1) {
    itsErrMsg.SetErr(6012);
    return -12;
  }
  itsType = type;
  itsId = id;
  return 0;
}

int ExtractAction::SetTypeAndID(int type, int id) {
  return SetTypeAndID(static_cast<ECTYPE>(type), id);
}

// A mail's set uses the prefix merd and an address list's set uses exrd. The path helpers build
// the rest from the ID.
std::string ExtractAction::ConditionPath(int id) const {
  return itsType == ECTYPE_MAIL ? MailFilePath(itsEnv, id, "merd")
                                : ExtractFilePath(itsEnv, id, "exrd");
}

int ExtractAction::GetExtractConditionFromFileToMemory() {
  const int check = CheckOwner();
  if (check != 0) return check;
  // CheckOwner has already limited the type to mail or address list. Only a new address list may
  // have ID -1, and it gets defaults instead of a file.
  if (itsId == -1 && itsType != ECTYPE_EXTRACT) {
    itsErrMsg.SetErr(6012);
    return -12;
  }
  // The field count is fixed at 7 before any record is added. itsDirty is cleared because the
  // table now mirrors the file or the defaults, so a plain write will not rewrite it.
  itsTable.SetElementNumber(kExtractConditionElementCount);
  itsDirty = 0;

  // A new list gets 15 unused conditions and stays clean. Unless a condition is stored, only the
  // forced write or the New write saves it.
  if (itsId == -1) {
    for (int i = 0; i < kConditionRecords; ++i) {
      const char* fields[kExtractConditionElementCount];
      for (int e = 0; e < kExtractConditionElementCount; ++e) fields[e] = kDefaultCondition[e];
      itsTable.InsertString(fields);
    }
    return 0;
  }

  const std::string path = ConditionPath(itsId);
  // LoadCSVFile's -1, -2 and -3 map to 6401 to 6403, and any other negative value maps to 6999. A
  // file that loads but is not exactly 15 by 7 is refused with 6007.
  const int loaded = itsTable.LoadCSVFile(path.c_str());
  int result = 0;
  if (loaded == -1) {
    itsErrMsg.SetErr(6401);
    result = -41;
  } else if (loaded == -2) {
    itsErrMsg.SetErr(6402);
    result = -42;
  } else if (loaded == -3) {
    itsErrMsg.SetErr(6403);
    result = -43;
  } else if (loaded < 0) {
    itsErrMsg.SetErr(6999);
    result = -99;
  } else if (itsTable.GetRecordNumber() != kConditionRecords ||
             itsTable.GetElementNumber() != kExtractConditionElementCount) {
    itsErrMsg.SetErr(6007);
    result = -7;
  }
  // On failure the field count is set to zero. CheckSetShape and Save then answer -7 instead of
  // working on a partial table.
  if (result != 0) itsTable.SetElementNumber(0);
  return result;
}

// The set must be loaded; tab and condition must exist.
int ExtractAction::CheckSetShape(int tab, int con) {
  // The shape is checked before the ranges, so a bad tab on an unloaded set still gives -7, not
  // -14.
  if (itsTable.GetRecordNumber() != kConditionRecords ||
      itsTable.GetElementNumber() != kExtractConditionElementCount) {
    itsErrMsg.SetErr(6007);
    return -7;
  }
  // The checks take plain ints, so enum values cast from out-of-range numbers, such as tab 3 or
  // condition -1, are caught here.
  if (tab < 0 || tab >= kExtractTabCount) {
    itsErrMsg.SetErr(6014);
    return -14;
  }
  if (con < 0 || con >= kExtractConditionCount) {
    itsErrMsg.SetErr(6015);
    return -15;
  }
  return 0;
}

// Quotes only toggle the in-quote state and stay in the value. For example, a,,"b,c" gives a, an
// empty value, and "b,c" with its quotes.
void ExtractAction::DivideExtractCsv(std::string text, std::vector<std::string>& out) {
  out.clear();
  if (text.empty()) return;
  // Neither '"' nor ',' can be the trail byte of a Shift-JIS character, so
  // a byte scan is safe.
  std::string value;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      out.push_back(value);
      value.clear();
    } else {
      value.push_back(c);
    }
  }
  // The last value is pushed even when it is empty. So a trailing comma adds a final empty value,
  // and a text of one comma gives two empty values.
  out.push_back(value);
}

int ExtractAction::GetExtractConditionFromMemoryToStruct(OneExtractCondition& c, EC_TAB_NUM tab,
                                                         EC_CON_NUM con) {
  const int shape = CheckSetShape(tab, con);
  if (shape != 0) return shape;
  // Example of the record index: tab 2, condition 4 is 2 * 5 + 4 = 14, the last record.
  const int row = tab * kExtractConditionCount + con;
  // atoi gives 0 for text that is not a number, so a malformed element field reads as element 0,
  // not as unused.
  c.element = std::atoi(itsTable.GetStringElement(EXTRACTCOND_ELEMENT, row).c_str());
  c.kind = itsTable.GetStringElement(EXTRACTCOND_KIND, row);
  DivideExtractCsv(itsTable.GetStringElement(EXTRACTCOND_VALUES, row), c.values);
  c.equalFlag = itsTable.GetStringElement(EXTRACTCOND_EQUALFLAG, row);
  c.rangeFrom = itsTable.GetStringElement(EXTRACTCOND_RANGEFROM, row);
  c.rangeTo = itsTable.GetStringElement(EXTRACTCOND_RANGETO, row);
  c.rangeFlag = itsTable.GetStringElement(EXTRACTCOND_RANGEFLAG, row);
  return 0;
}

int ExtractAction::SetExtractConditionFromStructToMemory(OneExtractCondition& c, EC_TAB_NUM tab,
                                                         EC_CON_NUM con) {
  const int shape = CheckSetShape(tab, con);
  if (shape != 0) return shape;
  // -1 is allowed so a condition can be switched off. Elements read from a file skip this check
  // and are refused only when the condition is applied.
  if (c.element < -1 || c.element > kMaxElement) {
    itsErrMsg.SetErr(6013);
    return -13;
  }
  // Values are joined with bare commas. A value that contains a comma must carry its own quotes to
  // come back whole from DivideExtractCsv.
  std::string joined;
  for (size_t i = 0; i < c.values.size(); ++i) {
    if (i > 0) joined += ",";
    joined += c.values[i];
  }
  itsTemp[EXTRACTCOND_ELEMENT] = std::to_string(c.element);
  itsTemp[EXTRACTCOND_KIND] = c.kind;
  itsTemp[EXTRACTCOND_VALUES] = joined;
  itsTemp[EXTRACTCOND_EQUALFLAG] = c.equalFlag;
  itsTemp[EXTRACTCOND_RANGEFROM] = c.rangeFrom;
  itsTemp[EXTRACTCOND_RANGETO] = c.rangeTo;
  itsTemp[EXTRACTCOND_RANGEFLAG] = c.rangeFlag;
  // fields points into itsTemp's strings. They stay valid until CorrectString returns because
  // itsTemp is not touched in between.
  const char* fields[kExtractConditionElementCount];
  for (int i = 0; i < kExtractConditionElementCount; ++i) fields[i] = itsTemp[i].c_str();
  // The set is marked dirty only after the record is replaced, so a refused store does not mark
  // the set as changed.
  if (itsTable.CorrectString(fields, tab * kExtractConditionCount + con) != 1) {
    itsErrMsg.SetErr(6999);
    return -99;
  }
  itsDirty = 1;
  return 0;
}

int ExtractAction::CheckExtractEffective(EC_TAB_NUM tab, EC_CON_NUM con) {
  const int shape = CheckSetShape(tab, con);
  if (shape != 0) return shape;
  const int row = tab * kExtractConditionCount + con;
  // A condition is in use when its element is not -1. A non-numeric field, which atoi reads as 0,
  // counts as in use.
  return std::atoi(itsTable.GetStringElement(EXTRACTCOND_ELEMENT, row).c_str()) != -1 ? 1 : 0;
}

// The data type the database gives the element; the birthday is a date
// whatever the description says.
int ExtractAction::ElementDataType(int element, int* type) {
  if (element == kElementBirthday) {
    *type = kElementTypeDate;
    return 0;
  }
  // The selection holds one character per element, and only this element is marked. The caller has
  // already checked the element's range, so the index is inside the string. Any answer other than
  // exactly one description is treated as failure.
  std::string selection(kCustomerElementNumber, '0');
  selection[element] = '1';
  std::vector<DB_Element_Info> info;
  if (itsDatabase->Get_DBElementInfo(info, selection) < 0 || info.size() != 1) {
    itsErrMsg.SetErr(6006);
    return -6;
  }
  *type = info[0].type;
  return 0;
}

int ExtractAction::PracticalExtractAction(std::vector<int>& ids, EC_TAB_NUM tab, EC_CON_NUM con) {
  // The database is checked before the set. An object with neither gives -4; an object with a
  // database but no loaded set gives -7.
  if (itsDatabase == nullptr) {
    itsErrMsg.SetErr(6004);
    return -4;
  }
  OneExtractCondition c;
  const int read = GetExtractConditionFromMemoryToStruct(c, tab, con);
  if (read != 0) return read;
  // An unused condition returns before any customer is read, so every ID stays, including unknown
  // customers and those refusing mail.
  if (c.element == -1) return 0;
  // A condition loaded from a file never went through the store check, so an element such as 56 is
  // caught here.
  if (c.element < 0 || c.element > kMaxElement) {
    itsErrMsg.SetErr(6013);
    return -13;
  }
  // The kind is not checked when a condition is stored. An unknown kind is refused here, before
  // any ID is removed.
  if (c.kind != "E" && c.kind != "R") {
    itsErrMsg.SetErr(6016);
    return -16;
  }
  int type = kElementTypeText;
  const int typed = ElementDataType(c.element, &type);
  if (typed != 0) return typed;

  const int row = tab * kExtractConditionCount + con;
  std::vector<std::string> values;
  // This split uses '"' as its quote character. The quoted-value test shows a stored "大阪,府"
  // matching the field 大阪,府 as a whole.
  SplitString(itsTable.GetStringElement(EXTRACTCOND_VALUES, row), values, ",", '"');
  // An empty value list is one empty value: it finds the customers whose
  // field is empty ("Y") or filled ("N").
  if (values.empty()) values.emplace_back();
  std::string from = c.rangeFrom;
  std::string to = c.rangeTo;
  // Mail addresses compare without regard to the case of their letters.
  const bool lower = c.element == kElementEMail;
  if (lower) {
    for (std::string& v : values) v = SjisToLower(v);
    from = SjisToLower(from);
    to = SjisToLower(to);
  }

  // The tests are chosen once for the whole pass. Every type other than number or date, including
  // text, uses the string tests.
  auto equalTest = type == kElementTypeNumber ? Check_Equal_Number
                   : type == kElementTypeDate ? Check_Equal_Date
                                              : Check_Equal_String;
  auto rangeTest = type == kElementTypeNumber ? Check_Renge_Number
                   : type == kElementTypeDate ? Check_Renge_Date
                                              : Check_Renge_String;

  // One lock for the whole pass instead of one per customer field.
  CustomerTableLock customers;
  // Matches collect in a new vector that replaces ids only after the loop. The loop has no early
  // return, so the order is kept and a failed call never leaves ids half filtered.
  std::vector<int> kept;
  kept.reserve(ids.size());
  std::string dmOk;
  std::string data;
  for (int id : ids) {
    // A customer whose DM field cannot be read, such as the unknown ID 99, is dropped whatever the
    // condition. So is a customer whose DM field is "N".
    if (itsDatabase->GetOneCustomerDataPinPoint(dmOk, kElementDMOK, id) < 0 || dmOk == "N") {
      continue;
    }
    if (itsDatabase->GetOneCustomerDataPinPoint(data, c.element, id) < 0) continue;
    if (lower) data = SjisToLower(data);
    int match = 0;
    // With flag Y the first hit ends the loop with 1. With flag N the first value that gives 0
    // ends it. Otherwise the last value's result decides. Example: data 京都府, values 大阪 then 京都府,
    // flag N gives 1 for 大阪, then 0 for 京都府, so the customer is dropped.
    if (c.kind == "E") {
      for (const std::string& v : values) {
        match = equalTest(data, v, c.equalFlag);
        if (c.equalFlag == "Y" && match == 1) break;
        if (c.equalFlag == "N" && match == 0) break;
      }
    } else {
      // A range condition ignores the value list and uses the bounds, lowercased for a mail
      // address.
      match = rangeTest(data, from, to, c.rangeFlag);
    }
    if (match == 1) kept.push_back(id);
  }
  ids.swap(kept);
  return 0;
}

// These overloads only cast the numbers. CheckSetShape in the enum versions refuses values outside
// the tab and condition ranges.
int ExtractAction::GetExtractConditionFromMemoryToStruct(OneExtractCondition& c, int tab,
                                                         int con) {
  return GetExtractConditionFromMemoryToStruct(c, static_cast<EC_TAB_NUM>(tab),
                                               static_cast<EC_CON_NUM>(con));
}

int ExtractAction::SetExtractConditionFromStructToMemory(OneExtractCondition& c, int tab,
                                                         int con) {
  return SetExtractConditionFromStructToMemory(c, static_cast<EC_TAB_NUM>(tab),
                                               static_cast<EC_CON_NUM>(con));
}

int ExtractAction::CheckExtractEffective(int tab, int con) {
  return CheckExtractEffective(static_cast<EC_TAB_NUM>(tab), static_cast<EC_CON_NUM>(con));
}

int ExtractAction::PracticalExtractAction(std::vector<int>& ids, int tab, int con) {
  return PracticalExtractAction(ids, static_cast<EC_TAB_NUM>(tab), static_cast<EC_CON_NUM>(con));
}

// Before the condition file is read or written: an environment, a known
// owner type and an ID that is a file's or -1 (a list not yet saved).
int ExtractAction::CheckOwner() {
  // The checks run in this order, so an object with nothing set reports the missing environment
  // before the unknown type its default of -2 would also give.
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(6001);
    return -1;
  }
  if (itsType != ECTYPE_MAIL && itsType != ECTYPE_EXTRACT) {
    itsErrMsg.SetErr(6008);
    return -8;
  }
  // -1 passes here. Callers that need an existing file refuse it themselves: the load accepts -1
  // only for an address list, and the plain and forced writes never accept it.
  if (itsId < -1) {
    itsErrMsg.SetErr(6010);
    return -10;
  }
  return 0;
}

int ExtractAction::Save(const std::string& path, bool compel) {
  // The shape is checked even for a forced write, so a set that was never loaded cannot overwrite
  // a file with an empty table.
  if (itsTable.GetRecordNumber() != kConditionRecords ||
      itsTable.GetElementNumber() != kExtractConditionElementCount) {
    itsErrMsg.SetErr(6007);
    return -7;
  }
  // An unchanged set returns 0 without touching the file. A file deleted after a clean save is
  // therefore not recreated by the plain write.
  if (!compel && itsDirty == 0) return 0;
  if (itsTable.SaveCSVFileCompel(path.c_str()) != 1) {
    // SetTableSaveErr chooses between the two codes from the table's failure; either way the
    // return is -44.
    SetTableSaveErr(itsErrMsg, itsTable, path, 6404, 6403);
    return -44;
  }
  // The flag is cleared only on success, so after a failed save the set stays dirty and a later
  // plain write tries again.
  itsDirty = 0;
  return 0;
}

int ExtractAction::WriteAllExtractConditionOnMemoryToFile() {
  const int check = CheckOwner();
  if (check != 0) return check;
  // An address list that was never saved has no file name yet. It must first be written with
  // WriteAllExtractConditionOnMemoryToFileNew.
  if (itsId == -1) {
    itsErrMsg.SetErr(6012);
    return -12;
  }
  return Save(ConditionPath(itsId), false);
}

int ExtractAction::WriteAllExtractConditionOnMemoryToFileCompel() {
  const int check = CheckOwner();
  if (check != 0) return check;
  if (itsId == -1) {
    itsErrMsg.SetErr(6012);
    return -12;
  }
  return Save(ConditionPath(itsId), true);
}

int ExtractAction::WriteAllExtractConditionOnMemoryToFileNew(int newId) {
  const int check = CheckOwner();
  if (check != 0) return check;
  // Only a new address list can take an ID, and only once. After success itsId is newId, so a
  // second call fails with -12.
  if (itsType != ECTYPE_EXTRACT || itsId != -1 || newId < 0) {
    itsErrMsg.SetErr(6012);
    return -12;
  }
  // The write is forced because no file exists yet under newId. The ID is adopted only after the
  // write succeeds, so a failure leaves the list new.
  const int saved = Save(ConditionPath(newId), true);
  if (saved != 0) return saved;
  itsId = newId;
  return 0;
}
