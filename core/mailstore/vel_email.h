// CVelEmail: the terminal type of an e-mail address, decided by the domain
// at its end.
//
// The decision looks only at the end of the address, after lower-casing its
// ASCII letters; the address need not be valid. Every suffix of the table
// begins with "@" (exactly that mail domain) or "." (any host below that
// domain), so a suffix never matches in the middle of a label.
#pragma once

#include "mailstore/term_type.h"

class CVelEmail {
 public:
  CVelEmail() = default;
  virtual ~CVelEmail() = default;

  // Compares the end of `text` with `tail`, byte for byte, case-sensitive,
  // as unsigned bytes: 0 when `text` ends in `tail`; -1 when `text` is
  // shorter than `tail`; otherwise -1 or 1 by the first differing byte.
  // A null argument counts as the empty text.
  static int strrcmp(const char* text, const char* tail);

  // The terminal type of `address`; TERM_NORMAL when no entry matches (also
  // for a null or empty address).
  static TermType GetTermTypeFromMailAddr(const char* address);
};
