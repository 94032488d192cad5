// CDatabaseEdit: the customer database of one environment.
//
// Holds DB/database.dat (one line of 56 text fields per customer) in a record
// table, keeps an index from customer ID to row, hands customers out as
// OneCustomer and takes them back, marks them deleted instead of removing
// them, searches, lists distinct values, describes its elements, imports
// customers from outside files and builds customers from registration mail.
//
// Locking: every public operation (except SetStopImportFlag) holds the
// machine-wide recursive mutex "DATABASE_EDIT_GET_SET_WRITE" for its whole
// run, so the GUI thread, the send and receive threads and a second process
// can share the table. Reading a customer and writing it back are two lock
// periods; a caller that needs both as one holds a CustomerTableLock around
// them (the same mutex, so the operations inside do not block).
//
// Ownership: the EnvManager and SystemOption are borrowed and must outlive
// this object.
//
// Results: negative values are failures, with the code (10001-10999) and the
// text in GetErrMsg().
#pragma once

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "customers/customer_import.h"
#include "customers/customer_record.h"
#include "platform/named_mutex.h"
#include "storage/err_msg.h"
#include "storage/base_record_structer.h"

class EnvManager;
class SystemOption;

// Search direction of SearchCustomerOneElement.
enum Direction { SEARCH_FORWARD = 0, SEARCH_BACKWARD = 1 };

// The name of the mutex that guards the customer table.
extern const char* const kDatabaseEditMutexName;

// Holds the customer table's mutex for a scope, e.g. around a read and the
// write-back of one customer.
class CustomerTableLock {
 public:
  CustomerTableLock();
  CustomerTableLock(const CustomerTableLock&) = delete;
  CustomerTableLock& operator=(const CustomerTableLock&) = delete;

 private:
  NamedMutex mutex_;
  NamedMutexLock lock_;
};

class CDatabaseEdit {
 public:
  CDatabaseEdit();
  // Sets the environment (which loads the file). A refused environment
  // (null) shows code 10002 in a message box and throws UserAbortException.
  explicit CDatabaseEdit(EnvManager* env);
  // Also sets the options; refused: 10004, message box, UserAbortException.
  CDatabaseEdit(EnvManager* env, SystemOption* options);
  ~CDatabaseEdit();
  CDatabaseEdit(const CDatabaseEdit&) = delete;
  CDatabaseEdit& operator=(const CDatabaseEdit&) = delete;

  // Once only and not null, else 0. Loads the file (SetDBFromFile, whose
  // result is not passed on) and hands the environment to options already
  // set. 1.
  int SetEnvManager(EnvManager* env);
  // Once only and not null, else 0; hands the environment on when it is set.
  int SetSystemOption(SystemOption* options);

  // Empties the table and loads DB/database.dat. The number of records, or:
  // -12 (10001) no environment; -4 (10201) no file; -2 (10202) empty file;
  // -5 (10203) a line without 56 fields; -99 (10999) any other failure.
  // After a failure the table and the index are empty and the file is left
  // as it was; the object is not dirty, so WriteFromMemoryToFile does not
  // overwrite the refused file with the empty table.
  int SetDBFromFile();
  // Saves the table atomically when this object has unsaved changes; 0, or
  // -11 (10204) with the file unchanged. -12 (10001) without environment.
  int WriteFromMemoryToFile();

  // Fills `c` as a new customer when `init` is nonzero; 0.
  int GetOneCustomerForNew(OneCustomer& c, int init);
  // The new-customer values (see the free InitOneCustomer).
  static void InitOneCustomer(OneCustomer& c) { ::InitOneCustomer(c); }
  // Fills `c` from the customer `id`; -3 (10006) for an unknown ID (then `c`
  // holds new-customer values).
  int GetOneCustomerForEdit(OneCustomer& c, int id);
  // Registers `c` (ID -1: a new ID from the customer counter, stored in `c`)
  // or replaces the customer with its ID, keeping `c`'s registration date and
  // renewing the update date. Saves when `saveNow` is nonzero. 0, or -12
  // (10001), -9 (10009), -3 (10006), -10 (10010), -11 (10204).
  int SetOneCustomerInfo(OneCustomer& c, int saveNow);
  // Appends `c` unchanged (own ID and dates; no new ID, no index rebuild,
  // no save); 0, -10, -12.
  int SetOneCustomerInfoForRepair(OneCustomer& c);
  // Marks / unmarks the customer deleted through SetOneCustomerInfo(c, 0).
  int DeleteCustomer(int id);
  int UnDeleteCustomer(int id);

  // Case-insensitive exact search of element `element` for `key`, from the
  // row after `startId` (-1: from the first / last row) in `direction`. The
  // ID found, -1 none, -2 (10005) bad element, -6 (10006) unknown start ID,
  // -7 (10007) bad direction.
  int SearchCustomerOneElement(int element, std::string key, int startId, Direction direction);
  // The same with the direction as a plain number (0 forward, 1 backward),
  // as callers and the program's search dialog pass it; anything else is -7.
  int SearchCustomerOneElement(int element, std::string key, int startId, int direction);

  // A new unused ID from the customer counter (at most 200 tries); -9 (10009).
  int GetNewDBID();
  // The row of `id`: -1 without index or for a gap, -2 for an ID outside
  // 0 .. GetMaxDBID().
  int DBID2RowNumber(int id);
  // Rebuilds the index and the largest ID from the table.
  void MakeIndex();

  // One element of one customer; -2 (10005), -6 (10006).
  int GetOneCustomerDataPinPoint(std::string& out, int element, int id);
  // Sets one slot of the work row; -2 (10005) outside 0..55.
  int SetElementOneCustomerTemp(const char* text, int element);

  // Live customers with fromId <= id <= toId (-1: no bound): their number,
  // and their IDs in row order (`out` is resized to fit).
  int GetDBForListSize(int fromId, int toId);
  int GetDBForList(std::vector<CDbCustomerID>* out, int fromId, int toId);
  // IDs of the live customers; their number; IDs of the deleted ones; all.
  int GetDBIDWithoutDelete(std::vector<int>& out);
  int GetDBCountWithoutDelete();
  int GetDeleteCustomerList(std::vector<int>& out);
  int GetDBIDALL(std::vector<int>& out);

  // The distinct values of `element` in order of first appearance (deleted
  // customers only with `withDeleted`); their number, or -2 (10005).
  int GetDBElementGroupBy(int element, std::vector<std::string>& out, int withDeleted);
  // The same for the domain parts ("@" to the end) of the mail addresses.
  int GetDBElementGroupByForMailAddress(std::vector<std::string>& out, int withDeleted);

  // One description per "1" of the 56-character `selection`. -12 (10001),
  // -14 (10003), -15 (10401) not 56 characters, -16 (10402) a character
  // other than "0"/"1", -17 (10403) the options cannot be read.
  int Get_DBElementInfo(std::vector<DB_Element_Info>& out, std::string selection);

  // Builds a customer from the tags of a registration mail body (line breaks
  // removed, values checked by element type; only the structure is filled).
  // 0; -43 (10801) refused: no, unclosed, empty or invalid address, or with
  // `strict` any unclosed tag or broken rule; -17 (10403) the element
  // descriptions cannot be read (also without environment or options).
  int ConvertEMailToOneCunstomer(const char* body, OneCustomer& customer, int strict);

  // Imports a CSV or text file; `assignment[element]` is the 0-based column
  // feeding that element or negative. `append` 0 replaces all customers.
  // Faulty lines are reported by 1-based number and text. The number of
  // imported lines, or -12 (10001), -14 (10003), -17 (10403), -41 (10601),
  // -42 (10009/10010). The table is left consistent (index rebuilt, dirty)
  // whatever happens; the caller saves it. `encoding` is an ImportEncoding:
  // each line is converted from it to Shift-JIS, and a
  // line that cannot be is faulty; a byte-order mark is dropped.
  int ImportDBfromFile(std::string path, std::string separators, char quote,
                       std::vector<int>& assignment, int append, int* importedCount,
                       std::vector<int>& faultyLineNumbers, std::vector<std::string>& faultyLines,
                       int encoding = IMPORT_ENCODING_SJIS);
  // Makes a running import stop after its current line. Takes no lock (the
  // import holds it); safe from any thread.
  void SetStopImportFlag(int stop);
  // Up to `maxLines` (-1: all) non-empty lines from the start of the file,
  // without their line ends: their number, -1 when the file ends inside its
  // first line, -41 (10601). The lines are converted as ImportDBfromFile
  // converts them; one that cannot be shows its unconvertible characters
  // as code points.
  int LoadSampleLine(std::string path, std::vector<std::string>& lines, int maxLines,
                     int encoding = IMPORT_ENCODING_SJIS);
  // The number of LF bytes in the file; -41 (10601).
  int GetRecordNumFromImportFile(std::string path);
  // Imports a Fudemame address book through its converter program. 0, or
  // -12 (10001), -14 (10003), -42 (10602) no ID, -50 (10602) the log file
  // cannot be created, -51 (10602) extra attribute A is not text, -52 (10602)
  // the converter cannot be started or failed, -53 (10602) its output cannot
  // be read or lacks the named columns.
  int ImportDBfromFWAFile(std::string fwaPath, std::string converterPath, std::string logPath,
                          int* imported, int* faulty, int* current, std::string* status);

  int GetMaxDBID();
  int GetDirtyFlag();
  CErrMsg& GetErrMsg() { return itsErrMsg; }

 private:
  // Holds this object's mutex for one operation.
  class Lock {
   public:
    explicit Lock(CDatabaseEdit& db) : lock_(db.itsMutex) {}

   private:
    NamedMutexLock lock_;
  };
  struct ImportState;
  friend class CDBBackup;
  friend class CDBRestore;

  std::string DatabasePath() const;
  // Sets 10204 for a failed save of `path`, with the reason when the file
  // there was refused as damaged at the load.
  void SetSaveErr(const std::string& path);
  int CheckEnvAndOptions();
  void ClearWorkRow();
  int InsertWorkRow();
  int CorrectWorkRow(int row);
  bool IsDeletedRow(int row) const;
  int IdOfRow(int row) const;
  void IndexAppendedRow(int id, int row);
  int GroupBy(int element, bool domainOnly, std::vector<std::string>& out, int withDeleted);
  int ReadElementInfo(std::vector<DB_Element_Info>& info);
  int BeginImport(ImportState& state);
  void BuildAddressSet(ImportState& state);
  int ImportRecord(ImportState& state, const std::string& lowerAddress);
  void EndImport(ImportState& state);

  BaseRecordStructer itsTable;
  EnvManager* itsEnv = nullptr;
  std::vector<std::string> itsWorkRow;
  SystemOption* itsOptions = nullptr;
  CErrMsg itsErrMsg;
  // Index from ID to row. Dense while the IDs are (the usual case: IDs come
  // from a counter); a table whose largest ID is far beyond its size (a
  // damaged or hand-edited file) gets a hash index instead of an array of
  // billions of entries.
  std::vector<int> itsIndex;
  std::unordered_map<int, int> itsSparseIndex;
  bool itsHasIndex = false;
  int itsMaxID = -1;
  int itsDirty = 0;
  std::atomic<int> itsStopImport{0};
  NamedMutex itsMutex;
};
