// ExtractAction: one set of extraction conditions and their application to
// a list of customer IDs.
//
// A set belongs to a mail (MAIL/<id>/merd<id>.dat) or to an address list
// (EXTRACT/exrd<id>.dat) and holds three tabs of five conditions: 15
// records of 7 text fields (see ExtractConditionElement), record
// tab * 5 + condition. Inside a tab the conditions narrow the customers down
// one after another (AND); the program adds the tabs' results together (OR,
// see extract_run.h).
//
// Failures return the listed negative value with code and text in
// GetErrMsg() (6001-6999); a failed operation leaves the records as they
// were, except that a failed load leaves an empty set. No locking: the
// program uses it from one thread at a time. The environment and the
// database are borrowed.
#pragma once

#include <string>
#include <vector>

#include "storage/base_record_structer.h"
#include "storage/err_msg.h"

class EnvManager;
class CDatabaseEdit;

// Owner of a condition set: a mail or an address list.
enum ECTYPE : int {
  ECTYPE_MAIL = 0,
  ECTYPE_EXTRACT = 1,
};

// Tab (0-2) and condition (0-4) of a set.
enum EC_TAB_NUM : int { EC_TAB_0 = 0, EC_TAB_1 = 1, EC_TAB_2 = 2 };
enum EC_CON_NUM : int { EC_CON_0 = 0, EC_CON_1 = 1, EC_CON_2 = 2, EC_CON_3 = 3, EC_CON_4 = 4 };
constexpr int kExtractTabCount = 3;
constexpr int kExtractConditionCount = 5;

enum ExtractConditionElement {
  EXTRACTCOND_ELEMENT = 0,    // customer element tested, -1 unused
  EXTRACTCOND_KIND = 1,       // "E" value test, "R" range test
  EXTRACTCOND_VALUES = 2,     // the values, joined by ","
  EXTRACTCOND_EQUALFLAG = 3,  // "Y" must match one value, "N" must match none
  EXTRACTCOND_RANGEFROM = 4,  // lower bound, may be empty
  EXTRACTCOND_RANGETO = 5,    // upper bound, may be empty
  EXTRACTCOND_RANGEFLAG = 6,  // "Y" inside, "N" outside
};
constexpr int kExtractConditionElementCount = 7;

struct OneExtractCondition {
  int element = -1;
  std::string kind = "E";
  std::vector<std::string> values;
  std::string equalFlag = "Y";
  std::string rangeFrom;
  std::string rangeTo;
  std::string rangeFlag = "Y";
};

class ExtractAction {
 public:
  ExtractAction();
  // Bind the environment (6002), the database (6005) and the owner; a
  // failure shows its text in a message box and throws UserAbortException.
  ExtractAction(EnvManager* env, CDatabaseEdit* db);
  ExtractAction(EnvManager* env, CDatabaseEdit* db, ECTYPE type, int id);
  ExtractAction(EnvManager* env, CDatabaseEdit* db, int type, int id);
  ~ExtractAction();
  ExtractAction(const ExtractAction&) = delete;
  ExtractAction& operator=(const ExtractAction&) = delete;

  // Once and not null (1, else 0); each hands the environment to the
  // database.
  int SetEnvManager(EnvManager* env);
  int SetDatabaseEdit(CDatabaseEdit* db);
  // Binds the set to its owner: 0, or -12 (6012) for a mail with ID -1.
  // ID -1 stands for a new address list without an ID yet.
  int SetTypeAndID(ECTYPE type, int id);
  int SetTypeAndID(int type, int id);
  ECTYPE GetType() const { return itsType; }
  int GetID() const { return itsId; }

  // Loads the set: 0; -1 (6001), -8 (6008 no owner type), -10 (6010 no ID),
  // -12 (6012), -41 (6401 no file), -42 (6402 empty), -43 (6403 damaged),
  // -7 (6007 not 15 records of 7 fields), -99 (6999). A new address list
  // (ID -1) gets 15 unused conditions.
  int GetExtractConditionFromFileToMemory();

  // Read or replace one condition in memory: 0, or -7 (6007 no loaded set),
  // -14 (6014 bad tab), -15 (6015 bad condition); storing also -13 (6013
  // element not -1 or 0-55) and -99 (6999).
  int GetExtractConditionFromMemoryToStruct(OneExtractCondition& c, EC_TAB_NUM tab,
                                            EC_CON_NUM con);
  int SetExtractConditionFromStructToMemory(OneExtractCondition& c, EC_TAB_NUM tab,
                                            EC_CON_NUM con);
  // 1 when the condition is in use, 0 when not; -7, -14, -15.
  int CheckExtractEffective(EC_TAB_NUM tab, EC_CON_NUM con);
  // Keeps in `ids` (in their order) the customers that satisfy the
  // condition; customers missing from the database or not accepting direct
  // mail (element 21 "N") never do. An unused condition leaves `ids` as it
  // is. 0, or -4 (6004 no database), -7, -14, -15, -13, -16 (6016 kind
  // neither "E" nor "R"), -6 (6006 the element's type cannot be read).
  int PracticalExtractAction(std::vector<int>& ids, EC_TAB_NUM tab, EC_CON_NUM con);

  // The same operations with the owner type, tab and condition as plain
  // numbers (0 = ECTYPE_MAIL; tab 0-2, condition 0-4); numbers outside the
  // ranges are refused with the codes above.
  int GetExtractConditionFromMemoryToStruct(OneExtractCondition& c, int tab, int con);
  int SetExtractConditionFromStructToMemory(OneExtractCondition& c, int tab, int con);
  int CheckExtractEffective(int tab, int con);
  int PracticalExtractAction(std::vector<int>& ids, int tab, int con);

  // Write the set when changed / always: 0, or -1 (6001), -8 (6008), -10
  // (6010), -12 (6012 ID -1), -7, -44 (6404). The file is replaced
  // atomically.
  int WriteAllExtractConditionOnMemoryToFile();
  int WriteAllExtractConditionOnMemoryToFileCompel();
  // For a new address list (ECTYPE_EXTRACT, ID -1; otherwise -12): writes
  // EXTRACT/exrd<newId>.dat and takes `newId` as the set's ID.
  int WriteAllExtractConditionOnMemoryToFileNew(int newId);

  // Splits a stored value list at the commas outside double quotes; a
  // quoted value keeps its quotes; an empty text gives no values.
  void DivideExtractCsv(std::string text, std::vector<std::string>& out);

  CErrMsg& GetErrMsg() { return itsErrMsg; }

 private:
  int CheckSetShape(int tab, int con);
  int CheckOwner();
  int Save(const std::string& path, bool compel);
  std::string ConditionPath(int id) const;
  int ElementDataType(int element, int* type);

  BaseRecordStructer itsTable;
  ECTYPE itsType = static_cast<ECTYPE>(-2);
  int itsId = -2;
  int itsDirty = 0;
  EnvManager* itsEnv = nullptr;
  CDatabaseEdit* itsDatabase = nullptr;
  CErrMsg itsErrMsg;
  std::vector<std::string> itsTemp;
};
