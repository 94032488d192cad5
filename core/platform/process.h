// Starting an outside program and waiting for it.
#pragma once

#include <string>
#include <vector>

// Splits a command line into words: blanks separate, double quotes group
// (the quotes themselves are dropped), a backslash before a double quote
// escapes it.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Runs `commandLine` (Shift-JIS; converted to UTF-8 for the system), found
// through PATH when its first word has no '/', in `workingDirectory` when
// that is not null, and waits for it to end. Returns 0 with the exit code in
// `*exitCode` (128 + signal number when a signal ended it), or -1 when the
// program could not be started.
int RunProcess(const char* commandLine, int* exitCode, const char* workingDirectory = nullptr);
