// Backup and restore of the customer database.
//
// CDBBackup writes the customer table held in memory to a file of the
// database.dat format. CDBRestore brings customers back from such a file (or
// a generation database.001 ...): every backup customer whose ID is no
// longer present and whose address no other customer uses is appended with
// its ID, dates and flags, and a report lists what was restored and what was
// refused.
//
// Both borrow the CDatabaseEdit (not owned) and hold its mutex while they
// run. They are short-lived: set up for one command and run once.
#pragma once

#include <string>
#include <utility>

class CDatabaseEdit;

class CDBBackup {
 public:
  CDBBackup() = default;
  virtual ~CDBBackup() = default;

  void SetBackupPathName(std::string path) { itsBackupPath = std::move(path); }
  std::string GetBackupPathName() const { return itsBackupPath; }
  // Asks the user for the file to write (through Prompt().ChooseFile); 1
  // with the path taken, 0 when cancelled.
  int SelectBackupPathName();
  void SetDatabaseEditPtr(CDatabaseEdit* db) { itsDatabase = db; }

  // Writes the database's table to the backup path, whether or not it has
  // unsaved changes; the file is replaced atomically. 0, -1 no path or no
  // database, -2 the file cannot be written.
  int ActionBackup();

 private:
  std::string itsBackupPath;
  CDatabaseEdit* itsDatabase = nullptr;
};

class CDBRestore {
 public:
  CDBRestore() = default;
  virtual ~CDBRestore() = default;

  // Set the backup path and recompute the report path.
  void SetBackupPathName(std::string path);
  std::string GetBackupPathName() const { return itsBackupPath; }
  // Open-file choice through Prompt().ChooseFile; 1, or 0 when cancelled.
  int SelectBackupPathName();
  // Sets the report file name (without directory) and recomputes the path.
  void SetRepairFileName(std::string name);
  std::string GetRepairFileName() const { return itsRepairFileName; }
  // The backup file's directory followed by the report file name; empty
  // until both are set.
  std::string GetRepairPathName() const { return itsRepairPath; }
  std::string GetBackupFileNameWithoutExt() const { return itsBackupName; }
  // The extension without the dot.
  std::string GetBackupFileNameExt() const { return itsBackupExt; }
  void SetDatabaseEditPtr(CDatabaseEdit* db) { itsDatabase = db; }

  // Restores the customers of the backup (see above) into the database in
  // memory, re-orders the table by ascending ID when anything was restored,
  // and writes the report. When database.dat was refused as damaged at the
  // load, a restore that brings customers back keeps that file beside itself
  // (KeepDamagedFile, damaged_file.h), so the next save may replace it.
  // Results:
  //   -2 backup path, database or report path missing;
  //   -1 the backup cannot be loaded; -3 its lines do not have 56 fields;
  //    0 nothing restored or refused (no report);
  //    1 restored, none refused; 2 none restored, some refused; 3 both.
  // A report that cannot be written does not change the result.
  int ActionRestore();

 private:
  void MakeRepairPathName();

  std::string itsBackupPath;
  std::string itsRepairFileName;
  CDatabaseEdit* itsDatabase = nullptr;
  std::string itsBackupName;
  std::string itsBackupExt;
  std::string itsRepairPath;
  std::string itsBackupDirectory;  // with its trailing '/', empty for a bare name
};
