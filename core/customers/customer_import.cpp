// Import of customers from CSV and text files whose columns the user
// assigned to customer elements.
#include "customers/customer_import.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "customers/address_set.h"
#include "customers/customer_import_state.h"
#include "customers/database_edit.h"
#include "customers/element_rules.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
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

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

size_t Utf8SequenceAt(const unsigned char* s, size_t size, size_t i, unsigned* code) {
  const unsigned char c = s[i];
  size_t len;
  unsigned min;
  if (c < 0x80) {
    *code = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, *code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, *code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, *code = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > size) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char t = s[i + k];
    if ((t & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (t & 0x3F);
  }
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return len;
}

// True when the bytes from s[i] to the end are the start of a UTF-8
// sequence that the end of a sample cut.
bool CutUtf8Sequence(const unsigned char* s, size_t size, size_t i) {
  const unsigned char c = s[i];
  const size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len <= size) return false;
  for (size_t k = i + 1; k < size; ++k) {
    if ((s[k] & 0xC0) != 0x80) return false;
  }
  return true;
}

bool IsHalfWidthKanaByte(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The encoding the lines of an import are read in: `requested`, or for
// IMPORT_ENCODING_AUTO the decision for the start of the file; while that is
// undecided (ASCII only), each line with other bytes decides it.
class LineDecoder {
 public:
  LineDecoder(const std::string& path, int requested) : encoding_(requested) {
    if (encoding_ == IMPORT_ENCODING_AUTO) {
      EncodingGuess guess;
      if (GuessFileEncoding(path, &guess) && guess.decided) encoding_ = guess.encoding;
    }
  }
  // Turns one line (line end cut) into Shift-JIS in `sjis`; the byte-order
  // mark is cut from the first line. False when the line cannot be read in
  // the file's encoding; `report` then holds it as a text for the report.
  bool Convert(std::string* line, std::string* sjis, std::string* report) {
    if (first_) {
      first_ = false;
      // The mark is no Shift-JIS text either (EF is no lead byte in use).
      const size_t bom = Utf8BomLength(*line);
      if (bom > 0) {
        line->erase(0, bom);
        if (encoding_ == IMPORT_ENCODING_AUTO) encoding_ = IMPORT_ENCODING_UTF8;
      }
    }
    if (encoding_ == IMPORT_ENCODING_AUTO && !IsAscii(*line)) {
      encoding_ = GuessTextEncoding(*line).encoding;
    }
    const int encoding = encoding_ == IMPORT_ENCODING_AUTO ? IMPORT_ENCODING_SJIS : encoding_;
    if (ImportLineToSjis(encoding, *line, sjis)) return true;
    *report = ImportLineForReport(encoding, *line);
    return false;
  }

 private:
  int encoding_;
  bool first_ = true;
};

}  // namespace

size_t Utf8SequenceLength(const std::string& text, size_t i, unsigned* code) {
  if (i >= text.size()) return 0;
  return Utf8SequenceAt(reinterpret_cast<const unsigned char*>(text.data()), text.size(), i, code);
}

size_t Utf8BomLength(const std::string& line) {
  return line.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
}

EncodingGuess GuessTextEncoding(const char* data, size_t size, bool complete) {
  EncodingGuess guess;
  if (size >= 3 && std::memcmp(data, kUtf8Bom, 3) == 0) {
    guess.encoding = IMPORT_ENCODING_UTF8;
    guess.decided = true;
    guess.bom = true;
    return guess;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  bool anyWide = false;   // a valid sequence of two or more bytes
  bool notKana = false;   // one that cannot be two half-width katakana
  for (size_t i = 0; i < size;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    unsigned code = 0;
    const size_t n = Utf8SequenceAt(s, size, i, &code);
    if (n == 0 && !complete && CutUtf8Sequence(s, size, i)) break;
    if (n == 0 || code <= 0x9F) {
      // No UTF-8 (or a C1 control, which no spreadsheet writes).
      guess.decided = true;
      guess.encoding = IMPORT_ENCODING_SJIS;
      return guess;
    }
    anyWide = true;
    if (n > 2 || !IsHalfWidthKanaByte(s[i]) || !IsHalfWidthKanaByte(s[i + 1])) notKana = true;
    i += n;
  }
  if (!anyWide) return guess;
  guess.decided = true;
  guess.encoding = notKana ? IMPORT_ENCODING_UTF8 : IMPORT_ENCODING_SJIS;
  return guess;
}

bool GuessFileEncoding(const std::string& path, EncodingGuess* guess) {
  *guess = EncodingGuess();
  // A pipe cannot be read twice: it stays undecided, and its lines decide.
  struct stat st;
  if (::stat(NativePath(path.c_str()).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return true;
  FILE* fp = Fs().Open(path.c_str(), "rb");
  if (fp == nullptr) return false;
  std::string sample(kEncodingSampleBytes, '\0');
  const size_t n = std::fread(&sample[0], 1, sample.size(), fp);
  const bool complete = n < sample.size() && std::feof(fp) != 0;
  const bool failed = std::ferror(fp) != 0;
  Fs().Close(fp);
  if (failed) return false;
  *guess = GuessTextEncoding(sample.data(), n, complete);
  return true;
}

int ResolveImportEncoding(const std::string& path, int requested, EncodingGuess* guess) {
  EncodingGuess local;
  EncodingGuess* g = guess != nullptr ? guess : &local;
  GuessFileEncoding(path, g);
  if (requested == IMPORT_ENCODING_SJIS || requested == IMPORT_ENCODING_UTF8) return requested;
  return g->decided ? g->encoding : IMPORT_ENCODING_AUTO;
}

std::string DescribeImportEncoding(int requested, const EncodingGuess& guess) {
  if (requested == IMPORT_ENCODING_SJIS) return "Shift-JIS (指定)";
  if (requested == IMPORT_ENCODING_UTF8) return guess.bom ? "UTF-8 (BOM付き、指定)" : "UTF-8 (指定)";
  if (!guess.decided) return "自動判定：ASCII文字のみ (日本語を含む最初の行で判定します)";
  if (guess.encoding == IMPORT_ENCODING_UTF8) {
    return guess.bom ? "自動判定：UTF-8 (BOM付き)" : "自動判定：UTF-8";
  }
  return "自動判定：Shift-JIS";
}

bool ImportLineToSjis(int encoding, const std::string& line, std::string* sjis) {
  if (encoding == IMPORT_ENCODING_UTF8 && !IsAscii(line)) {
    if (!SjisFromUtf8Strict(line, sjis)) return false;
  } else {
    *sjis = line;
  }
  return IsCleanSjisText(sjis->data(), sjis->size());
}

std::string ImportLineForReport(int encoding, const std::string& line) {
  if (encoding != IMPORT_ENCODING_UTF8) return line;
  std::string out;
  std::string one;
  char buf[16];
  for (size_t i = 0; i < line.size();) {
    unsigned code = 0;
    const size_t n = Utf8SequenceLength(line, i, &code);
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "[x%02X]", static_cast<unsigned char>(line[i]));
      out += buf;
      ++i;
      continue;
    }
    if (n == 1) {
      out.push_back(line[i]);
    } else if (SjisFromUtf8Strict(line.substr(i, n), &one)) {
      out += one;
    } else {
      std::snprintf(buf, sizeof buf, "[U+%04X]", code);
      out += buf;
    }
    i += n;
  }
  return out;
}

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
                                    std::vector<std::string>& faultyLines, int encoding) {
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
  std::string text;    // the line in Shift-JIS
  std::string report;  // a line that cannot be read, for the fault list
  LineDecoder decoder(path, encoding);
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
    auto fault = [&](const std::string& shown) {
      faultyLineNumbers.push_back(lineNo);
      faultyLines.push_back(shown);
    };
    // Files come from anywhere: a line that is not clean text of the file's
    // encoding (binary junk, NUL bytes, a character Shift-JIS cannot hold)
    // or is absurdly long is reported, not imported.
    if (!decoder.Convert(&line, &text, &report)) {
      fault(report);
      continue;
    }
    if (tooLong) {
      fault(text);
      continue;
    }
    SplitString(text, fields, separators, quote);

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
      fault(text);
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
                                  int maxLines, int encoding) {
  Lock lock(*this);
  lines.clear();
  FILE* fp = Fs().Open(path.c_str(), "rb");
  if (fp == nullptr) {
    itsErrMsg.SetErr(10601);
    return -41;
  }
  std::string line;
  std::string text;
  LineDecoder decoder(path, encoding);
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
    // A line that cannot be read shows what can, and the code points of
    // what cannot.
    std::string shown;
    if (!decoder.Convert(&line, &text, &shown)) text = shown;
    if (!text.empty()) lines.push_back(text);
  }
  Fs().Close(fp);
  return static_cast<int>(lines.size());
}

// Counting line feeds needs no conversion: neither encoding has the byte
// 0x0A inside a character.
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
