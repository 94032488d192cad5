// The name of this computer, for the domain part of generated Message-IDs.
#pragma once

#include <string>

// This computer's host name; the empty text when the system cannot tell.
std::string LocalHostName();
