// The customer record: its 56 elements, the structure handed to callers and
// the element descriptions.
//
// A customer is one line of 56 text fields in database.dat. Callers address
// the fields by element number (kElementEMail and friends below); OneCustomer
// carries the ones a user can change, plus the ID and the two dates as values.
#pragma once

#include <string>

#include "platform/date_time.h"

// Fields per customer line.
constexpr int kCustomerElementNumber = 56;

// Element numbers used across the library and the program.
enum : int {
  kElementID = 0,
  kElementEMail = 1,
  kElementNameSei = 2,
  kElementNameMei = 3,
  kElementKanaSei = 4,
  kElementKanaMei = 5,
  kElementCompany = 6,
  kElementPost = 7,
  kElementBirthday = 8,
  kElementZip1 = 9,
  kElementZip2 = 10,
  kElementPrefecture = 11,
  kElementAddress1 = 12,
  kElementAddress2 = 13,
  kElementBuilding = 14,
  kElementPhone1 = 15,
  kElementPhone2 = 16,
  kElementFax1 = 17,
  kElementFax2 = 18,
  kElementPortable1 = 19,
  kElementPortable2 = 20,
  kElementDMOK = 21,          // "Y": direct mail may be sent
  kElementOtherMailOK = 22,   // "Y": other mail may be sent
  kElementReserved1 = 23,     // 23-27: reserved, written empty
  kElementExtraA = 28,        // 28-47: extra attributes A to T
  kElementExtraT = 47,
  kElementReserved6 = 48,     // 48-52: reserved, written empty
  kElementDeleteFlag = 53,    // "Y": deleted
  kElementEntryDate = 54,     // registration date-time
  kElementUpdateDate = 55,    // last update date-time
};

// Number of extra attributes (A to T).
constexpr int kExtraAttributeNumber = 20;

// Data types of an element, as Get_DBElementInfo reports them.
enum : int {
  kElementTypeText = 0,
  kElementTypeNumber = 1,
  kElementTypeDate = 2,
};

// One customer as exchanged with callers. Elements 23-27 and 48-52 have no
// member; they are always stored empty.
struct OneCustomer {
  int id = -1;                          // element 0; -1: not registered yet
  std::string data[20];                 // elements 1 to 20, in element order
  std::string dmOk;                     // element 21, "Y" or "N"
  std::string otherMailOk;              // element 22, "Y" or "N"
  std::string extra[kExtraAttributeNumber];  // elements 28 to 47 (A to T)
  std::string deleteFlag;               // element 53, "Y" or empty
  DateTime entryDate;                   // element 54
  DateTime updateDate;                  // element 55

  // Element `element` (0..55) as the text stored in the file: the ID in
  // decimal, the dates as "YYYY/MM/DD hh:mm:ss" (empty when invalid), the
  // reserved elements and numbers outside 0..55 empty.
  std::string GetElement(int element) const;
  // Sets the member behind `element` from its text (the ID and the dates are
  // parsed). 1, or 0 for a reserved element or a number outside 0..55.
  int SetElement(int element, const std::string& text);
};

// Fills `c` as a new customer: ID -1, texts empty, elements 21 and 22 "Y",
// both dates the current local time.
void InitOneCustomer(OneCustomer& c);

// One entry of a list of customer IDs.
struct CDbCustomerID {
  int id = 0;
  CDbCustomerID() = default;
  explicit CDbCustomerID(int value) : id(value) {}
};

// Description of one element.
struct DB_Element_Info {
  int element = 0;          // element number
  std::string name;         // display name
  int type = kElementTypeText;  // kElementTypeText, kElementTypeNumber, kElementTypeDate
};

// The fixed description of an element of the table (display name and type).
// The extra attributes 28-47 get their names and types from the system
// options; here they read as "拡張属性A" ... with type text. Null name for a
// number outside 0..55.
const char* CustomerElementName(int element);
int CustomerElementType(int element);

// Registration-mail tags of an element: the opening and closing tag, and a
// second accepted closing tag (element 11 only, else null). False when the
// element cannot be given by mail.
bool CustomerElementMailTags(int element, const char** open, const char** close,
                             const char** closeAlternative);
