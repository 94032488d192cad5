// ExtractResultDetail: a list of customer IDs, the recipients of a mail
// (MAIL/<id>/meli<id>.dat) or the members of an address list
// (EXTRACT/exsl<id>.dat).
//
// One record of one field (the customer ID in decimal) per customer; no ID
// occurs twice; the order is the order of addition unless sorted. The send
// run removes each handled recipient and writes the list again, so a mail's
// file always holds the recipients still pending. A new address list is
// collected under ID -1 and written once with WriteAllOnMemoryDBIDToFileNew
// when the list has its ID. Writes replace the file atomically.
//
// Failures return the listed negative value with code and text in
// GetErrMsg() (3001-3205); a failed load leaves an empty list, failed
// additions keep the IDs added so far. No locking: one thread at a time.
// The bound objects are borrowed, never owned.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/date_time.h"
#include "storage/base_record_structer.h"
#include "storage/err_msg.h"

class EnvManager;
class CDatabaseEdit;
class MailListViewer;
class ExtractListViewer;

// Owner of a recipient list: a mail or an address list.
enum ERTYPE : int {
  ERTYPE_MAIL = 0,
  ERTYPE_EXTRACT = 1,
};

// One recipient joined with the customer database, for display.
struct ERDetailPlusDB {
  int customerId = 0;
  std::string nameSei;      // customer element 2
  std::string nameMei;      // element 3
  std::string company;      // element 6
  std::string mailAddress;  // element 1
  DateTime updateDate;      // element 55
};

class ExtractResultDetail {
 public:
  ExtractResultDetail();
  // Bind the four objects (a refused one: 3007) and, with the last form,
  // the owner (SetTypeAndID); a failure shows its text in a message box and
  // throws UserAbortException.
  ExtractResultDetail(EnvManager* env, MailListViewer* list, ExtractListViewer* extractList,
                      CDatabaseEdit* db);
  ExtractResultDetail(EnvManager* env, MailListViewer* list, ExtractListViewer* extractList,
                      CDatabaseEdit* db, ERTYPE type, int id);
  ExtractResultDetail(EnvManager* env, MailListViewer* list, ExtractListViewer* extractList,
                      CDatabaseEdit* db, int type, int id);
  ~ExtractResultDetail();
  ExtractResultDetail(const ExtractResultDetail&) = delete;
  ExtractResultDetail& operator=(const ExtractResultDetail&) = delete;

  // Each only once; 1 or 0 (SetExtractListViewer also 1 for null, which
  // leaves it unset). Each hands the environment to the bound objects.
  int SetEnvManager(EnvManager* env);
  int SetMailListViewer(MailListViewer* list);
  int SetExtractListViewer(ExtractListViewer* extractList);
  int SetDatabaseEdit(CDatabaseEdit* db);

  // Binds the list to its owner: 0, or -4 (3004 no environment, or no mail
  // list / catalogue for the type), -1 (3001 a mail with ID -1), -2 (3002
  // unknown mail), -3 (3003 unknown address list; -1 is accepted), -6 (3006
  // unknown type).
  int SetTypeAndID(ERTYPE type, int id);
  // The same with the type as a plain number (0 mail, 1 address list).
  int SetTypeAndID(int type, int id);
  ERTYPE GetType() const { return itsType; }
  int GetID() const { return itsId; }

  // Loads the owner's file: 0; the owner checks of SetTypeAndID, -5 (3005
  // no owner or a negative ID); -31 (3201 no file), -32 (3202 empty), -33
  // (3203 damaged), -34 (3204).
  int GetDBIDListFromFileToMemory();
  // Writes the owner's file when changed / always: 0, the owner checks, or
  // -35 (3205).
  int WriteAllOnMemoryDBIDToFile();
  int WriteAllOnMemoryDBIDToFileCompel();
  // A new address list (ERTYPE_EXTRACT, ID -1; otherwise -8 with 3008):
  // writes EXTRACT/exsl<newId>.dat when changed; the object's ID stays -1.
  int WriteAllOnMemoryDBIDToFileNew(int newId);

  // -3 for an empty list, -4 for an owner type other than 0 and 1, the row
  // of the ID, or -1.
  int ExtractDBID2RowNumber(int customerId);
  // Adds a customer unless it refuses direct mail (element 21 "N") or is
  // already listed; the number of IDs, or -4 (3004), -5 (3005), -13 (3103
  // not in the database), -99 (3099).
  int AddDBID(int customerId);
  // The number of IDs left, or -14 (3104 not listed), -4, -5, -99.
  int RemoveDBID(int customerId);
  // Removes every listed ID of `customerIds` in one pass (unlisted ones are
  // ignored); the number of IDs left, or -4, -5.
  int RemoveDBIDs(const std::vector<int>& customerIds);
  // Empties the list; 0, -4, -5.
  int ALLRemoveDBID();
  // The IDs in list order; with `checkDatabase` 1 every one must be in the
  // database (else `out` is empty and -13). 0, -6 (3006 unknown type).
  int GetDBIDToCListInt(std::vector<int>& out, int checkDatabase);
  // Adds `ids` in order (a union with the list); with `checkDatabase` 1 all
  // must be in the database first (-13, nothing added); sorts by ID when
  // `sort` is nonzero. 0 or the first failure of AddDBID.
  int SetDBIDFromCListInt(std::vector<int>& ids, int checkDatabase, int sort);
  // The IDs of all customers not deleted; 0, or -4 (3004).
  int GetAllDBIDWithoutDeleteFromDBToCListInt(std::vector<int>& out);
  // Orders the list by ascending customer ID.
  void SortByDBID();
  // Display rows of list rows `from` through `to` (clipped; all when either
  // is -1); their number, or -13 (3103) at the first ID not in the
  // database, -5 (3005) without an owner.
  int GetIDPlusDBDataFromDBFile(std::vector<ERDetailPlusDB>& out, int from, int to);
  // Reloads the customer database: its record count, or -4 (3004), -11
  // (3101 no file), -12 (3102 empty), -15 (3105 damaged), -29 (3199).
  int LoadCustomerDB();

  CErrMsg& GetErrMsg() { return itsErrMsg; }

 private:
  int CheckOwner(bool forFile);
  int CheckEditable();
  std::string ListPath(int id) const;
  int Save(const std::string& path, bool compel);
  int Write(bool compel);
  void RebuildIndex();
  void ReplaceIds(const std::vector<std::string>& ids);

  BaseRecordStructer itsTable;
  ERTYPE itsType = static_cast<ERTYPE>(-2);
  int itsId = -2;
  int itsDirty = 0;
  EnvManager* itsEnv = nullptr;
  CDatabaseEdit* itsDatabase = nullptr;
  CErrMsg itsErrMsg;
  MailListViewer* itsList = nullptr;
  ExtractListViewer* itsExtractList = nullptr;
  // Customer ID text -> row, so that adding a hundred thousand customers is
  // not a hundred thousand scans of the list.
  std::unordered_map<std::string, int> itsIndex;
};
