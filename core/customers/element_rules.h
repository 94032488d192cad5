// The value rules of the customer elements, shared by the registration mail
// and the imports: which texts an element accepts and in which form they are
// stored.
#pragma once

#include <cstddef>
#include <string>

// Where a value comes from; the two differ only in the consent flag.
enum class ValueSource {
  kRegistrationMail,  // element 21 must be exactly one of "Y", "N"
  kImportFile,        // element 21 only of the bytes "YN"; element 53 only of "Y"
};

// Checks `value` for element `element` of data type `type` (the type the
// element descriptions give, so extra attributes follow the options) and
// writes the form to store into `stored`. An empty value is always accepted
// and stored empty. Returns false when the value breaks the rule (`stored` is
// then empty).
//
//   1                       a valid mail address, unchanged
//   8 (birthday)            a valid year, month and day; stored "YYYY/MM/DD"
//   9, 10, 15, 17, 19       digits only
//   16, 18, 20              digits and "-"
//   21                      see ValueSource
//   53 (import only)        "Y" only
//   other, type number      a number of at most 9 digits; re-printed with %d
//   other, type date        a valid year, month and day; the full date-time
//   other, type text        anything
bool ApplyElementRule(int element, int type, const std::string& value, ValueSource source,
                      std::string* stored);

// True when `text` is well-formed Shift-JIS without control bytes other than
// tab: every lead byte has a valid trail, and no byte is 0x00-0x08, 0x0A-0x1F,
// 0x7F, a lone 0x80, 0xA0 or 0xFD-0xFF.
bool IsCleanSjisText(const char* text, size_t length);
