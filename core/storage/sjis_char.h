// Byte classes of Shift-JIS (code page 932) text.
//
// A double-byte character is a lead byte 0x81-0x9F or 0xE0-0xFC followed by a
// trail byte 0x40-0x7E or 0x80-0xFC. Trail bytes overlap ASCII ('@' to '~',
// including '\\' 0x5C and '|' 0x7C), so every scan over Shift-JIS text steps
// over whole characters and never looks at a trail byte on its own.
#pragma once

#include <cstddef>

inline bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

inline bool IsSjisTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

inline bool IsHalfWidthKana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

// Length in bytes of the character at `s` (1 or 2); a lead byte whose trail
// is missing or invalid counts as one byte, so a scan never runs past the
// terminating NUL.
inline size_t SjisCharLength(const char* s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (IsSjisLead(c) && IsSjisTrail(static_cast<unsigned char>(s[1]))) return 2;
  return 1;
}

// The same for a counted buffer: `s[0]` is valid and `end` is one past the end.
inline size_t SjisCharLength(const char* s, const char* end) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (IsSjisLead(c) && s + 1 < end && IsSjisTrail(static_cast<unsigned char>(s[1]))) return 2;
  return 1;
}
