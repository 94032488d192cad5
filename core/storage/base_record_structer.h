// BaseRecordStructer: one data table (.dat file) in memory.
//
// A table has a fixed number of text fields per record (its elements) and
// any number of records, addressed by row (0 .. GetRecordNumber() - 1) and
// element (0 .. GetElementNumber() - 1). Row numbers change when records are
// deleted or re-ordered. The table knows nothing of what its columns mean;
// the owning classes (system options, customers, the mail-store lists) add
// that and decide when to save.
//
// Storage: all fields of one record lie back to back, each with its NUL, in
// one block allocated for the record; the table keeps one column of pointers
// per element, each with `capacity + 1` entries, and column 0 points at the
// start of each block. Appending grows every column in large steps (an
// empty table to 11 entries, then by half the record count, at most 5,000 at
// a time); deleting moves pointers only.
//
// Files are the scrambled CSV lines of the data files (csv_read.h,
// csv_write.h), every field written as a quoted text. A save replaces the
// file through an AtomicFile: the lines go to a temporary file beside it,
// which is synced and renamed over the old one, so a crash or a full disk
// never leaves a half-written table behind; after a failed save the old file
// is whole and the table is still marked as changed.
//
// Not thread-safe; owners shared between threads guard it. Not copyable.
#pragma once

#include <string>
#include <vector>

class BaseRecordStructer {
 public:
  BaseRecordStructer() = default;
  ~BaseRecordStructer();
  BaseRecordStructer(const BaseRecordStructer&) = delete;
  BaseRecordStructer& operator=(const BaseRecordStructer&) = delete;

  // Discards all records and columns and sets up `n` empty columns with
  // capacity 0 (a negative `n` counts as 0); marks the table as changed.
  void SetElementNumber(int n);
  int GetElementNumber() const { return itsElementNumber; }
  int GetRecordNumber() const { return itsRecordNumber; }
  // Records that fit before the columns must grow.
  int GetCapacity() const { return itsCapacity; }

  // Appends a record made of copies of fields[0 .. element number - 1] (a
  // null field is an empty text); 1, or 0 when there are no columns or
  // `fields` is null.
  int InsertString(const char** fields);
  // Replaces all fields of record `row`; 1, or 0 for a row that does not
  // exist or null `fields`.
  int CorrectString(const char** fields, int row);
  // Removes record `row`, moving the later records up; 1, or 0 for a row
  // that does not exist (also in an empty table).
  int DeleteString(int row);
  // Removes all records; every column is reset to a capacity of 10.
  void DeleteAllString();

  // Re-orders the records: `order` is the comma-separated list of the old
  // row numbers in their new order ("2,0,1" makes rows A, B, C into C, A,
  // B). 1; or 0 with the table unchanged when `order` is not a permutation
  // of 0 .. record number - 1.
  int FullSort(const char* order);

  // Shrinks the columns when more than half the record count is unused:
  // to one and a half times the record count (at most 5,000 above it, at
  // least 10); an empty table to 10. Leaves the changed flag alone.
  void OptimizeMomory();

  // A copy of one field; empty for an element or row outside the table.
  std::string GetStringElement(int element, int row) const;

  // Linear searches of column `element` from `startRow`, moving by `step`
  // (negative steps search backwards) while the row is inside the table.
  // The row of the first match, -1 when none, -2 for bad arguments (null or
  // empty key, element outside the columns, start row outside the records,
  // step 0).
  //   TotalAgreementReference           the field equals `key`
  //   TotalAgreementReferenceSameUpLow  the same ignoring the case of ASCII
  //                                     letters (Shift-JIS aware)
  //   FrontAgreementReference           the field begins with `key`
  //   PartialAgreementReference         the field contains `key`; a match
  //                                     never starts on a trail byte
  int TotalAgreementReference(const char* key, int element, int startRow, int step) const;
  int TotalAgreementReferenceSameUpLow(const char* key, int element, int startRow, int step) const;
  int FrontAgreementReference(const char* key, int element, int startRow, int step) const;
  int PartialAgreementReference(const char* key, int element, int startRow, int step) const;

  // Replaces the table by the file's records. 0 on success; -1 the file
  // cannot be opened, -2 it is empty, -3 a line has another field count than
  // the first (the records before it stay), -4 the first line is blank or
  // not valid CSV. Only a successful load clears the changed flag.
  int LoadCSVFile(const char* path);
  // Writes the table when it is marked as changed (see above); 1 on success
  // or when nothing needed writing, 0 when the file cannot be written.
  int SaveCSVFile(const char* path);
  // Writes the table whatever the changed flag says; 1 or 0.
  int SaveCSVFileCompel(const char* path);

  // 1 after any change, 0 after a successful load or save.
  int IsDirty() const { return itsDirty; }

 private:
  void FreeAll();
  bool Reserve(int capacity);
  char* MakeBlock(const char** fields) const;
  bool CheckSearch(const char* key, int element, int startRow, int step) const;
  template <typename Match>
  int Search(int element, int startRow, int step, Match match) const;

  int itsElementNumber = 0;
  int itsCapacity = 0;
  int itsRecordNumber = 0;
  std::vector<char**> itsColumns;  // itsElementNumber columns of itsCapacity + 1 entries
  int itsDirty = 0;
};
