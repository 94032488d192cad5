/*
 * Implements the text checks on raw bytes: an address checker, a number checker, checks that bytes
 * belong to a set, and a Shift-JIS scanner for mail bodies. Scan walks the text one character at a
 * time, taking two bytes when a lead byte has a valid trail. For each offending character it
 * clears one of three flags and may record the bytes. Both forms of CheckMailBodyCharacterCode
 * only call Scan; they differ in whether a list is passed.
 */
#include "storage/text_checks.h"

#include <cstring>

#include "storage/sjis_char.h"

namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The characters RFC 5322 allows in a dot-atom, plus "@" and "." themselves.
bool IsAddressChar(unsigned char c) {
  // The NUL is excluded because strchr finds the terminator when asked for '\0', which would count
  // the end of the text as an address character.
  return IsAsciiAlnum(c) || (c != '\0' && std::strchr("!#$%&'*+-./=?@^_`{|}~", c) != nullptr);
}

int Scan(const char* text, int& noHalfKana, int& noMachineDependent, int& noExternal,
         std::vector<std::string>* found) {
  // The flags are set to 1 before the null check, so a null text reports all three clear and
  // returns 1.
  noHalfKana = 1;
  noMachineDependent = 1;
  noExternal = 1;
  if (text == nullptr) return 1;
  int result = 1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0') {
    unsigned char c = *p;
    size_t length = 1;
    int* flag = nullptr;
    if (IsSjisLead(c)) {
      unsigned char t = p[1];
      if (t == '\0') {
        // A character cut off at the end of the text.
        flag = c >= 0xF0 ? &noMachineDependent : &noExternal;
        *flag = 0;
        // The cut-off lead byte is recorded alone and the scan ends here, while every other find
        // lets the scan go on.
        if (found != nullptr) found->emplace_back(reinterpret_cast<const char*>(p), 1);
        return 0;
      }
      if (c >= 0xF0) {
        flag = &noMachineDependent;
        // A user-defined or vendor lead takes its trail with it when the trail is valid, e.g. F0
        // 40 is one two-byte find. With a bad trail, only the lead is flagged and the trail is
        // scanned next.
        length = IsSjisTrail(t) ? 2 : 1;
      } else if (!IsSjisTrail(t)) {
        // Only the lead byte is bad; the byte after it is looked at on its own.
        flag = &noExternal;
      } else {
        length = 2;
        // NEC row 13 is lead 0x87 with trail 0x40..0x9C, e.g. 87 9C is flagged while 87 9D is an
        // ordinary character.
        if (c == 0x87 && t >= 0x40 && t <= 0x9C) flag = &noMachineDependent;
      }
    } else if (IsHalfWidthKana(c)) {
      flag = &noHalfKana;
    } else if (c == 0x7F || c == 0x80 || c == 0xA0 || c >= 0xFD) {
      flag = &noExternal;
    }
    if (flag != nullptr) {
      *flag = 0;
      result = 0;
      if (found != nullptr) found->emplace_back(reinterpret_cast<const char*>(p), length);
    }
    // Stepping by the character's length keeps a trail byte from being read as a lead, e.g. a
    // kanji's trail 0x5C is never taken for a backslash.
    p += length;
  }
  return result;
}

}  // namespace

int MailAddressChecker(const char* address) {
  if (address == nullptr) return 0;
  const char* at = std::strchr(address, '@');
  // Rejects a text without "@" and one whose local part is empty.
  if (at == nullptr || at == address) return 0;
  for (const char* p = address; *p != '\0'; ++p) {
    if (!IsAddressChar(static_cast<unsigned char>(*p))) return 0;
  }
  const char* domain = at + 1;
  // The domain must be non-empty, must not start with a dot, and must contain at least one dot.
  if (*domain == '\0' || *domain == '.') return 0;
  if (std::strchr(domain, '.') == nullptr) return 0;
  char previous = '\0';
  for (const char* p = domain; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!IsAsciiAlnum(c) && c != '-' && c != '.') return 0;  // also a second "@"
    // previous holds the last byte, so a doubled dot is caught here and a trailing dot after the
    // loop.
    if (c == '.' && previous == '.') return 0;
    previous = *p;
  }
  return previous == '.' ? 0 : 1;
}

int CheckNumberData(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  const char* p = text;
  // A one-character text must be a digit, so "-" alone fails while "7" passes. Longer texts may
  // start with one + or -.
  if (p[1] == '\0') return (*p >= '0' && *p <= '9') ? 1 : 0;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    // At most nine digits, which keeps any accepted value within a 32-bit int: 123456789 passes,
    // 1234567890 fails.
    if (++digits > 9) return 0;
  }
  return digits >= 1 ? 1 : 0;
}

int CheckSpecialStringData(const char* text, const char* allowed) {
  if (text == nullptr) return 1;
  // With no set given, only the empty text passes.
  if (allowed == nullptr) return *text == '\0' ? 1 : 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (std::strchr(allowed, *p) == nullptr) return 0;
  }
  return 1;
}

int CheckCharInString(char c, const char* set) {
  if (set == nullptr || c == '\0') return 0;
  return std::strchr(set, c) != nullptr ? 1 : 0;
}

int IsStrAscii(const char* text) {
  if (text == nullptr) return 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    // Any byte 0x80 or above fails, including half-width kana and both bytes of a Shift-JIS
    // character.
    if (*p & 0x80) return 0;
  }
  return 1;
}

int CheckMailBodyCharacterCode(const char* text, int& noHalfKana, int& noMachineDependent,
                               int& noExternal) {
  return Scan(text, noHalfKana, noMachineDependent, noExternal, nullptr);
}

int CheckMailBodyCharacterCode(const char* text, int& noHalfKana, int& noMachineDependent,
                               int& noExternal, std::vector<std::string>& found) {
  return Scan(text, noHalfKana, noMachineDependent, noExternal, &found);
}
