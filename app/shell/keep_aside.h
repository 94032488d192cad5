// Keeping a damaged data file aside before it is replaced, so that what the
// user had (servers, passwords, customers) can still be recovered by hand.
#pragma once

#include <string>

#include "platform/date_time.h"

// Renames `path` to "<path>.damaged-<YYYYMMDDhhmmss>" (`now`); when that
// name is taken, "-2", "-3", ... is appended, so an earlier kept file is
// never replaced. 0 with *kept_path set; -1 when the file cannot be renamed
// (it is then left where it was).
int KeepDamagedFileAside(const std::string& path, const DateTime& now, std::string* kept_path);
