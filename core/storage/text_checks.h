// Validity checks of texts typed by the user or taken from mail: addresses,
// numbers, character sets and the characters of a mail body. Every check
// returns 1 for valid and 0 for invalid; a null text counts as empty.
#pragma once

#include <string>
#include <vector>

// An address of the form local@domain: local part and domain made only of
// ASCII letters, digits and !#$%&'*+-./=?@^_`{|}~, the domain (after the first
// "@") only of letters, digits, "-" and ".", holding a "." but no further
// "@", and without an empty label (no leading, doubled or trailing dot).
int MailAddressChecker(const char* address);

// The empty text, one digit, or an optional "+" or "-" and 1 to 9 digits.
int CheckNumberData(const char* text);

// Every byte of `text` is one of the bytes of `allowed`.
int CheckSpecialStringData(const char* text, const char* allowed);

// `c` is one of the bytes of `set` (the NUL never is).
int CheckCharInString(char c, const char* set);

// No byte of `text` has its high bit set.
int IsStrAscii(const char* text);

// Scans a mail body for characters that do not travel well in ISO-2022-JP
// mail. Each flag starts at 1 and is cleared when its kind is found:
//   noHalfKana          half-width katakana (0xA1-0xDF);
//   noMachineDependent  the NEC row 13 (lead 0x87, trail 0x40-0x9C) and the
//                       user-defined and vendor area (lead 0xF0-0xFC);
//   noExternal          bytes that are no Shift-JIS character (0x7F, 0x80,
//                       0xA0, 0xFD-0xFF, a lead byte without a valid trail).
// Returns 1 when nothing was found. A lead byte at the very end of the text
// stops the scan with result 0. The second form also collects each offending
// character (one or two bytes) in text order.
int CheckMailBodyCharacterCode(const char* text, int& noHalfKana, int& noMachineDependent,
                               int& noExternal);
int CheckMailBodyCharacterCode(const char* text, int& noHalfKana, int& noMachineDependent,
                               int& noExternal, std::vector<std::string>& found);
