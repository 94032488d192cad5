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

  // Replaces the table by the file's records. Every byte of the file must
  // belong to a complete record (one ending in its line end) or to a blank
  // line; anything else is a damaged file, refused whole. 0 on success; -1
  // the file cannot be opened or read, -2 it is empty (no bytes), -3 it is
  // damaged: a line with another field count than the first, a line that
  // is not valid CSV, a NUL byte, or a file that ends inside a line (cut,
  // or a stray double quote that runs to the end); -4 the first line is
  // blank or not valid CSV. After any failure the table holds no records
  // and no columns; only a successful load clears the changed flag.
  //
  // A file that exists but was refused (-1, -3, -4) is remembered: saves of
  // this table to that path fail, so neither the empty table nor records
  // added to it ever replace the file, until a later load of the path
  // succeeds, ReleaseRefusedFile keeps the file aside, or the file is gone
  // from the path (moved aside by someone else on purpose).
  int LoadCSVFile(const char* path);
  // Writes the table when it is marked as changed (see above); 1 on success
  // or when nothing needed writing, 0 when the file cannot be written or is
  // a refused one.
  int SaveCSVFile(const char* path);
  // Writes the table whatever the changed flag says; 1 or 0.
  int SaveCSVFileCompel(const char* path);

  // Nonzero when `path` is a file whose load this table refused and which
  // is still there, so saves to it fail.
  int IsRefusedFile(const char* path) const;
  // For a caller that replaces the data of a refused file on purpose (a
  // restore, a rebuild, a repair): moves the file aside (KeepDamagedFile,
  // damaged_file.h) and lifts the refusal. Returns the name it was kept
  // under; empty when `path` is not refused (nothing done) or the file could
  // not be moved (then it stays refused).
  std::string ReleaseRefusedFile(const char* path);
  // For loaders that read a table file by rules of their own (the customer
  // file): records that they refused `path` (nonzero `refused`, only while
  // the file exists) or that they loaded it whole (zero), as LoadCSVFile
  // does.
  void MarkRefusedFile(const char* path, int refused);

  // 1 after any change, 0 after a successful load or save.
  int IsDirty() const { return itsDirty; }
  // Nonzero: saves write a file only its owner can read (for tables that
  // hold passwords).
  void SetOwnerOnlyFile(int on) { itsOwnerOnly = on; }

 private:
  void FreeAll();
  bool Reserve(int capacity);
  char* MakeBlock(const char** fields) const;
  int Load(const char* path);
  void ForgetRefused(const std::string& path);
  bool CheckSearch(const char* key, int element, int startRow, int step) const;
  template <typename Match>
  int Search(int element, int startRow, int step, Match match) const;

  int itsElementNumber = 0;
  int itsCapacity = 0;
  int itsRecordNumber = 0;
  std::vector<char**> itsColumns;  // itsElementNumber columns of itsCapacity + 1 entries
  int itsDirty = 0;
  int itsOwnerOnly = 0;
  std::vector<std::string> itsRefused;  // paths whose load was refused
};
