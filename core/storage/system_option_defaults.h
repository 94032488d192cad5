// The 90 elements of an environment's system options (systemoption.dat):
// for each element number its name, its kind and the default value written
// into a fresh options file. This one table serves the writer of the default
// file and SystemOption's element information alike.
//
// Values are Shift-JIS text. Numbers are stored as decimal text; the file
// holds every element as a quoted text, numbers included.
#pragma once

enum SystemOptionType {
  SO_TYPE_TEXT = 0,    // free text (may be empty)
  SO_TYPE_NUMBER = 1,  // decimal number
  SO_TYPE_FLAG = 2,    // "Y" or "N"
};

struct SystemOptionDefault {
  const char* name;   // short ASCII identifier, e.g. "smtp_port"
  int type;           // SystemOptionType
  const char* value;  // default value; never null
};

// The number of elements of one options record (90).
int SystemOptionElementCount();
// Element `index` (0 .. count-1); an index outside gives a row with the
// name "", type SO_TYPE_TEXT and the value "".
const SystemOptionDefault& GetSystemOptionDefault(int index);
