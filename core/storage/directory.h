// Directory helpers of the environment layout.
//
// Paths are Shift-JIS with '/' separators. Unlike their ancestors on
// Windows, these functions never change the process's current directory
// (the program runs worker threads), so they may be called from any thread.
#pragma once

// 0 when `path` is an existing directory; -1 when it is not (missing, a
// file, null); -2 when the path cannot be examined (a component that may not
// be searched). -3 is never returned here: no current directory is changed
// and restored.
int CheckDirectory(const char* path);

// 1 when `path` is acceptable as a directory for the system's data, else 0.
// Refused: null or empty; containing "//"; ending in a blank; not absolute
// (no leading '/'); a component containing one of :*?<>|; a component
// ending in a blank. Components are split at '/' and '\' with Shift-JIS
// awareness (the trail byte 0x5C of a double-byte character is no
// separator); empty components are skipped.
int CheckDirectoryName(const char* path);

// Creates `path` and every missing parent: 0; -1 when a level cannot be
// created or the result is no directory; -2 when CheckDirectoryName refuses.
int MakeDirectoryCompel(const char* path);

// Removes the directory `path` with all its content: 0, or -1 when the final
// removal fails (for example because something inside could not be
// removed); -2 when `path` cannot be listed. A symbolic link inside is
// removed as a link; what it points to is never touched.
int RemoveDirectoryCompel(const char* path);
