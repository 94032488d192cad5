// Reading the Date header of a received mail (RFC 5322 section 3.3, with the
// zone names of RFC 822 section 5) and moving it to this computer's local
// time.
#pragma once

#include <string>

#include "platform/date_time.h"

namespace analysis {

// Offset in minutes east of UTC of a zone as written after the time: a
// number "+hhmm"/"-hhmm" or one of the names of RFC 822 ("JST" is added for
// the mail this system receives). Names are compared without case. A text
// that is neither counts as 0.
int MailZoneOffsetMinutes(const std::string& zone);

// Parses "[day-name ","] day month year hh:mm[:ss] zone", comments "(...)"
// and line breaks removed first. The month is the English three-letter
// name in its usual case ("Jan" .. "Dec"); the year is used as written, so
// a two-digit year is refused. On success stores the local time of that
// instant in `local` and returns true; otherwise leaves `local` alone.
bool ParseMailDateToLocal(const std::string& value, DateTime& local);

}  // namespace analysis
