// TermType: the kind of terminal a mail is written for.
//
// Every mail is stored in seven versions, one per terminal type: ordinary
// mail read on a personal computer and six Japanese mobile mail services.
// The body file keeps one subject and one body per value, indexed by it, so
// the values and their count are part of the stored format.
#pragma once

enum TermType : int {
  TERM_NORMAL = 0,   // ordinary mail
  TERM_IMODE = 1,    // NTT DoCoMo i-mode
  TERM_EZWEB = 2,    // au / Tu-Ka EZweb
  TERM_JSKY = 3,     // J-Phone J-Sky
  TERM_PMAILDX = 4,  // DDI Pocket P-mail DX (PHS)
  TERM_MOZIO = 5,    // ASTEL MOZiO (PHS)
  TERM_PALDIO = 6,   // NTT DoCoMo PHS Paldio
};

// Number of terminal types; the number of records of a body file.
constexpr int kTermTypeCount = 7;

// The name the program shows for a terminal type ("通常", "i-mode", ...),
// Shift-JIS; "-" for a value outside 0..6.
const char* TermTypeDisplayText(int type);
