// ExtractListViewer: the catalogue of the environment's address lists
// ("宛先"), EXTRACT/extrlist.dat.
//
// One record of 4 text fields per list (see ExtractListElement). A list's
// conditions and members live in EXTRACT/exrd<id>.dat and
// EXTRACT/exsl<id>.dat; deleting a list only sets its flag, so it can be
// restored. Changes stay in memory until one of the Write operations, which
// replaces the file atomically.
//
// Failures leave code and text in GetErrMsg() (11001-11999). No locking: the
// program uses the catalogue from its interface thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/date_time.h"
#include "storage/base_record_structer.h"
#include "storage/err_msg.h"

class EnvManager;

enum ExtractListElement {
  EXTRACTLIST_ID = 0,          // list ID, decimal, unique
  EXTRACTLIST_NAME = 1,        // the list's name, never empty
  EXTRACTLIST_LASTUPDATE = 2,  // date-time text, set when the list is created
  EXTRACTLIST_DELETEFLAG = 3,  // "Y" deleted, empty otherwise
};
constexpr int kExtractListElementCount = 4;

struct ExtractViewData {
  int extractId = 0;
  std::string extractName;
  DateTime lastUpdate;
  std::string deleteFlag;
};

class ExtractListViewer {
 public:
  ExtractListViewer();
  // SetEnvManager; refused: 11002, a message box and UserAbortException.
  explicit ExtractListViewer(EnvManager* env);
  ~ExtractListViewer();
  ExtractListViewer(const ExtractListViewer&) = delete;
  ExtractListViewer& operator=(const ExtractListViewer&) = delete;

  // Once and not null: binds `env` and loads the catalogue; 1, else 0.
  int SetEnvManager(EnvManager* env);
  // Loads the catalogue: the number of lists; a missing or empty file is an
  // empty catalogue. -2 (11001) without environment; -1 (11201) for a
  // damaged file, which leaves the catalogue empty.
  int SetExtractListFromFile();

  // A list ID from the address-list sequence that no list uses (at most 200
  // values are tried); -1 with 11005.
  int GetNewExtractID();
  // -3 for an empty catalogue, the row of the ID, or -1.
  int ExtractID2RowNumber(int id);
  // Lists not deleted.
  int CountExtractList();
  // Pointers to the lists not deleted, in file order, valid until the next
  // call or destruction; their number.
  int GetExtractList(std::vector<ExtractViewData*>& out);
  // Appends {id, name, now, ""}; 1, or 0 with 11006 for a negative or used
  // ID or an empty name.
  int InsertExtractList(ExtractViewData& data);
  // Replaces one field (the update date stays); 1, or 0 with 11004 (bad
  // element), 11003 (unknown ID), 11999.
  int CorrectExtractListPinPoint(const char* text, int id, int element);
  // Delete flag "Y" / empty; as CorrectExtractListPinPoint.
  int DeleteExtractList(int id);
  int UnDeleteExtractList(int id);
  // Field 1 / field 2 as text; 0, or -1 with 11003 and an empty output.
  int GetExtractName(int id, std::string& name);
  int GetExtractLaseUpdate(int id, std::string& date);
  // IDs of the deleted lists in file order; their number.
  int GetDeleteExtractIDList(std::vector<int>& out);
  // Writes the catalogue when changed / always; 1, or 0 with 11001 or 11202.
  int WriteAllExtractListToFile();
  int WriteAllExtractListToFileCompel();

  CErrMsg& GetErrMsg() { return itsErrMsg; }

 private:
  int GetElement(int id, int element, std::string& out);
  int Write(bool compel);

  BaseRecordStructer itsTable;
  int itsListNum = 0;
  std::vector<ExtractViewData> itsViewCache;
  int itsDirty = 0;
  EnvManager* itsEnv = nullptr;
  CErrMsg itsErrMsg;
};
