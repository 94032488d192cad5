// Output of kestrel-cli: Shift-JIS text to the terminal's encoding, and the
// result tables in text, TSV or JSON.
#include <cstdio>
#include <mutex>

#include "cli/cli_command.h"
#include "platform/terminal.h"
#include "platform/text_codec.h"

namespace {

// One mutex covers both stdout and stderr, so lines from different threads never interleave.
std::mutex g_output_mutex;

std::string ToTerminal(const std::string& sjis) {
  // The terminal's encoding is checked once, on first use, and kept for the rest of the run.
  static const bool shift_jis = TerminalIsShiftJis();
  return shift_jis ? sjis : Utf8FromSjis(sjis);
}

void Write(FILE* stream, const std::string& sjis) {
  // Library messages may come from worker threads; keep lines whole.
  std::string text = ToTerminal(sjis);
  std::lock_guard<std::mutex> lock(g_output_mutex);
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushing each write keeps stdout and stderr in the order the calls were made.
  std::fflush(stream);
}

// Lead-byte ranges of Shift-JIS. A lead byte and the byte after it are handled as one character.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A TSV cell: tabs and line breaks would split the row; they become blanks.
std::string TsvCell(const std::string& sjis) {
  std::string out;
  out.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(sjis[i]);
    // A lead byte at the very end has no trail byte and is copied on its own.
    if (IsLeadByte(c) && i + 1 < sjis.size()) {
      out += sjis[i];
      out += sjis[++i];
    } else if (c == '\t' || c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += sjis[i];
    }
  }
  return out;
}

}  // namespace

void CliOut(const std::string& sjis) { Write(stdout, sjis); }
void CliErr(const std::string& sjis) { Write(stderr, sjis); }

bool CliArgToSjis(const std::string& terminal_text, std::string* sjis) {
  static const bool shift_jis = TerminalIsShiftJis();
  if (shift_jis) {
    *sjis = terminal_text;
    return true;
  }
  // Fails when a character has no Shift-JIS form, such as an emoji.
  return SjisFromUtf8Strict(terminal_text, sjis);
}

std::string CliJsonQuote(const std::string& sjis) {
  std::string out = "\"";
  for (size_t i = 0; i < sjis.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(sjis[i]);
    if (IsLeadByte(c) && i + 1 < sjis.size()) {
      // The trail byte may be 0x5C ('\\'); it belongs to the character.
      out += sjis[i];
      out += sjis[++i];
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += sjis[i];
        }
    }
  }
  out += '"';
  return out;
}

void CliPrintTable(CliFormat format, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  if (format == CliFormat::kJson) {
    out = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
      // One column "number" with row {"9"} gives "[\n  {\"number\": \"9\"}\n]\n". No rows give
      // "[]\n".
      out += r == 0 ? "\n  {" : ",\n  {";
      for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ", ";
        out += CliJsonQuote(columns[c]) + ": ";
        // Short rows are padded with empty strings, and cells beyond the columns are dropped.
        out += CliJsonQuote(c < rows[r].size() ? rows[r][c] : std::string());
      }
      out += "}";
    }
    out += rows.empty() ? "]\n" : "\n]\n";
  } else {
    // Text and TSV tables come out the same, since both pass every cell through TsvCell.
    for (size_t c = 0; c < columns.size(); ++c) out += (c ? "\t" : "") + TsvCell(columns[c]);
    out += "\n";
    for (const auto& row : rows) {
      for (size_t c = 0; c < columns.size(); ++c) {
        out += (c ? "\t" : "") + TsvCell(c < row.size() ? row[c] : std::string());
      }
      out += "\n";
    }
  }
  CliOut(out);
}

void CliPrintRecord(CliFormat format,
                    const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  if (format == CliFormat::kJson) {
    out = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
      out += i == 0 ? "\n  " : ",\n  ";
      out += CliJsonQuote(fields[i].first) + ": " + CliJsonQuote(fields[i].second);
    }
    out += fields.empty() ? "}\n" : "\n}\n";
  } else {
    // Keys are always cleaned. Values are cleaned only for TSV, so text values keep their line
    // breaks.
    const char* sep = format == CliFormat::kTsv ? "\t" : ": ";
    for (const auto& f : fields) {
      out += TsvCell(f.first) + sep;
      out += format == CliFormat::kTsv ? TsvCell(f.second) : f.second;
      out += "\n";
    }
  }
  CliOut(out);
}
