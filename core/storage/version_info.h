// Version strings of the library and program files.
//
// Linux files carry no version resource, so these answer from the version
// compiled into this build (lorwen_version.h) for the two files of our own:
// the library (libbrindle.so, or any name whose stem is "brindle") and the
// program ("kestrel"). Their "InternalName" is "Brindle" and "Kestrel";
// "FileVersion" and "ProductVersion" are "major.minor.patch.build". Any other
// file has no version information.
//
// All calls copy the value into `buffer` when `size` leaves room for it and
// its NUL and return 1; otherwise (unknown file or key, small buffer) 0 with
// the buffer untouched.
#pragma once

// `path` must name an existing file of ours.
int GetFileVerInfo(const char* path, const char* key, char* buffer, unsigned size);
// A module found by name ("Brindle", "libbrindle.so", "Kestrel"); a null or
// empty name is the program itself.
int GetModuleFileVerInfo(const char* module, const char* key, char* buffer, unsigned size);

int GetFileVersion(const char* path, char* buffer, unsigned size);
int GetModuleFileVersion(const char* module, char* buffer, unsigned size);
int GetFileInternalName(const char* path, char* buffer, unsigned size);
int GetModuleFileInternalName(const char* module, char* buffer, unsigned size);
