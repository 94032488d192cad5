// Import of customers from CSV and text files whose columns the user
// assigned to customer elements.
#include <cstdio>
#include <string>
#include <vector>

#include "customers/address_set.h"
#include "customers/customer_import_state.h"
#include "customers/database_edit.h"
#include "customers/element_rules.h"
#include "platform/file_system.h"
#include "storage/text_utils.h"

namespace {

// The customer counter hands out values below this one only.
constexpr int kCustomerIdLimit = 9999999;

// Lines longer than this are no customer record; they are reported as
// faulty (with their first bytes) instead of being held whole in memory.
constexpr size_t kMaxImportLine = 1 << 20;

// Reads one physical line up to and including its LF. Keeps at most `cap`
// bytes and reports whether the line was longer. 1 for a line ended by LF,
// 0 for a last line without one, -1 at the end of the file.
int ReadRawLine(FILE* fp, std::string* line, size_t cap, bool* tooLong) {
  line->clear();
  *tooLong = false;
  bool any = false;
  for (;;) {
    int c = getc_unlocked(fp);
    if (c == EOF) return any ? 0 : -1;
    any = true;
    if (line->size() < cap) {
      line->push_back(static_cast<char>(c));
    } else {
      *tooLong = true;
    }
    if (c == '\n') return 1;
  }
}

void CutLineEnd(std::string* line) {
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
}

}  // namespace

int CDatabaseEdit::BeginImport(ImportState& state) {
  MakeIndex();
  // Every new customer gets a value above all IDs in memory: the counter is
  // moved past them first (in one step rather than one NextValue per
  // skipped value).
  if (state.seq.SetEnvManager(itsEnv) != 1 || state.seq.SetSeqType(SEQ_DB) != 1) return -42;
  int current = 0;
  if (state.seq.CurrentValue(&current) == 0) return -42;
  if (current <= itsMaxID) {
    if (state.seq.SetValue(itsMaxID + 1) == 0) return -42;
    current = itsMaxID + 1;
  }
  // The values of the new customers are then taken from the counter here
  // and the counter is written once at the end (EndImport). Every other
  // taker of customer IDs goes through this object's mutex, which the
  // import holds throughout, so nobody can take a value in between; a
  // counter write per line would cost a synced file write per customer.
  state.counterStart = current;
  state.nextId = current;
  state.counterReady = true;
  return 0;
}

void CDatabaseEdit::BuildAddressSet(ImportState& state) {
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    state.addresses.Add(SjisToLower(itsTable.GetStringElement(kElementEMail, row)), row);
  }
}

int CDatabaseEdit::ImportRecord(ImportState& state, const std::string& lowerAddress) {
  std::vector<std::string>& rec = state.record;
  int row = state.addresses.Find(lowerAddress);
  if (row >= 0) {
    // An update: the customer keeps its ID, its registration date and its
    // consent to direct mail.
    rec[kElementID] = itsTable.GetStringElement(kElementID, row);
    rec[kElementEntryDate] = itsTable.GetStringElement(kElementEntryDate, row);
    rec[kElementDMOK] = itsTable.GetStringElement(kElementDMOK, row);
    itsWorkRow = rec;
    if (CorrectWorkRow(row) != 1) return -10;
    return 0;
  }
  // The counter never hands out its maximum or more.
  if (state.nextId < 0 || state.nextId >= kCustomerIdLimit) return -9;
  const int id = state.nextId++;
  rec[kElementID] = std::to_string(id);
  itsWorkRow = rec;
  if (InsertWorkRow() != 1) return -10;
  state.addresses.Add(lowerAddress, itsTable.GetRecordNumber() - 1);
  return 0;
}

void CDatabaseEdit::EndImport(ImportState& state) {
  if (state.counterReady && state.nextId != state.counterStart) {
    // Should this write fail, the program's resynchronisation of the counter
    // after the import (largest ID + 1) still puts it right.
    state.seq.SetValue(state.nextId);
  }
  MakeIndex();
  itsDirty = 1;
}

int CDatabaseEdit::ImportDBfromFile(std::string path, std::string separators, char quote,
                                    std::vector<int>& assignment, int append,
                                    int* importedCount, std::vector<int>& faultyLineNumbers,
                                    std::vector<std::string>& faultyLines) {
  Lock lock(*this);
  const int ready = CheckEnvAndOptions();
  if (ready != 0) return ready;
  ImportState state;
  std::vector<DB_Element_Info> info;
  if (ReadElementInfo(info) < 0) {
    itsErrMsg.SetErr(10403);
    return -17;
  }
  for (const auto& i : info) state.types[i.element] = i.type;
  itsStopImport = 0;

  FILE* fp = Fs().Open(path.c_str(), "rb");
  if (fp == nullptr) {
    itsErrMsg.SetErr(10601);
    return -41;
  }
  if (BeginImport(state) < 0) {
    Fs().Close(fp);
    itsErrMsg.SetErr(10009);
    return -42;
  }
  if (append == 0) itsTable.DeleteAllString();
  BuildAddressSet(state);

  // The elements a line can feed: never the ID, the dates or the reserved
  // slots, which are always written empty.
  std::vector<std::pair<int, int>> columns;  // element, column
  for (int e = 0; e < kCustomerElementNumber && e < static_cast<int>(assignment.size()); ++e) {
    if (e == kElementID || e == kElementEntryDate || e == kElementUpdateDate) continue;
    if ((e >= 23 && e <= 27) || (e >= 48 && e <= 52)) continue;
    if (assignment[e] >= 0) columns.emplace_back(e, assignment[e]);
  }

  int imported = 0;
  int lineNo = 0;
  int result = 0;
  std::string line;
  std::vector<std::string> fields;
  std::string stored;
  bool tooLong = false;
  // A last line without its line end is imported like the others: it is
  // as much a customer as the lines before it.
  while (ReadRawLine(fp, &line, kMaxImportLine, &tooLong) >= 0) {
    // The wizard may ask to stop from its own thread; the flag is read once
    // per line, and what was imported so far stays.
    if (itsStopImport.load() == 1) break;
    ++lineNo;
    CutLineEnd(&line);
    auto fault = [&]() {
      faultyLineNumbers.push_back(lineNo);
      faultyLines.push_back(line);
    };
    // Files come from anywhere: a line that is not clean Shift-JIS text
    // (another encoding, binary junk, NUL bytes) or is absurdly long is
    // reported, not imported.
    if (tooLong || !IsCleanSjisText(line.data(), line.size())) {
      fault();
      continue;
    }
    SplitString(line, fields, separators, quote);

    std::vector<std::string>& rec = state.record;
    rec.assign(kCustomerElementNumber, std::string());
    rec[kElementDMOK] = "Y";
    rec[kElementOtherMailOK] = "Y";
    const std::string now = DateTime::Now().ToString();
    rec[kElementEntryDate] = now;
    rec[kElementUpdateDate] = now;
    bool ok = true;
    for (const auto& [element, column] : columns) {
      if (column >= static_cast<int>(fields.size())) continue;
      if (!ApplyElementRule(element, state.types[element], fields[column],
                            ValueSource::kImportFile, &stored)) {
        ok = false;
        break;
      }
      // An empty consent column leaves the new customer's default "Y".
      if (stored.empty() && (element == kElementDMOK || element == kElementOtherMailOK)) continue;
      rec[element] = stored;
    }
    if (!ok || rec[kElementEMail].empty()) {
      fault();
      continue;
    }

    int r = ImportRecord(state, SjisToLower(rec[kElementEMail]));
    if (r < 0) {
      itsErrMsg.SetErr(r == -9 ? 10009 : 10010);
      result = -42;
      break;
    }
    ++imported;
    if (importedCount != nullptr) *importedCount = imported;
  }
  bool readError = std::ferror(fp) != 0;
  Fs().Close(fp);
  EndImport(state);
  if (result < 0) return result;
  if (readError) {
    itsErrMsg.SetErr(10601);
    return -41;
  }
  return imported;
}

void CDatabaseEdit::SetStopImportFlag(int stop) { itsStopImport = stop; }

int CDatabaseEdit::LoadSampleLine(std::string path, std::vector<std::string>& lines,
                                  int maxLines) {
  Lock lock(*this);
  lines.clear();
  FILE* fp = Fs().Open(path.c_str(), "rb");
  if (fp == nullptr) {
    itsErrMsg.SetErr(10601);
    return -41;
  }
  std::string line;
  bool tooLong = false;
  bool first = true;
  while (maxLines < 0 || static_cast<int>(lines.size()) < maxLines) {
    int got = ReadRawLine(fp, &line, kMaxImportLine, &tooLong);
    if (got < 0 && !first) break;
    if (first && got <= 0) {
      // The file ends inside its first line.
      Fs().Close(fp);
      return -1;
    }
    first = false;
    CutLineEnd(&line);
    if (!line.empty()) lines.push_back(line);
  }
  Fs().Close(fp);
  return static_cast<int>(lines.size());
}

int CDatabaseEdit::GetRecordNumFromImportFile(std::string path) {
  Lock lock(*this);
  FILE* fp = Fs().Open(path.c_str(), "rb");
  if (fp == nullptr) {
    itsErrMsg.SetErr(10601);
    return -41;
  }
  int count = 0;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') ++count;
    }
  }
  Fs().Close(fp);
  return count;
}
