// The process's surroundings as a front end sees them: environment
// variables, the program's settings folder, whether a standard stream is a
// terminal and in which encoding it talks, and reading a line without echo.
#pragma once

#include <cstdio>
#include <string>

// The value of the environment variable `name`; empty when unset.
std::string EnvironmentVariable(const char* name);

// The folder of the program's own settings files, Shift-JIS, ending in '/':
// $XDG_CONFIG_HOME/lorwen/, else $HOME/.config/lorwen/. Not created here.
std::string ProgramConfigDirectory();

// True when the standard stream `stream` (stdin, stdout, stderr) is a
// terminal.
bool StreamIsTerminal(FILE* stream);

// True when the locale (LC_ALL, LC_CTYPE, LANG, first one set) names a
// Shift-JIS encoding (SJIS, Shift_JIS, CP932, PCK); the terminal then takes
// the program's bytes unchanged. Otherwise the terminal speaks UTF-8.
bool TerminalIsShiftJis();

// Reads one line from `stream` without its line end. With `hidden` and a
// terminal on the stream, the typed characters are not echoed. False at end
// of input with nothing read.
bool ReadInputLine(FILE* stream, bool hidden, std::string* line);

// The process's working folder, Shift-JIS, without a trailing '/' (except
// for "/"); empty when it cannot be read.
std::string CurrentDirectory();
// `path` (Shift-JIS) made absolute against CurrentDirectory(); "." and
// ".." components are resolved textually.
std::string AbsolutePath(const std::string& path);
