// The times and attributes a copy takes from its source: a stored copy from
// the file it was made from, a restored file from its stored copy, a folder
// of either from its source folder.
#ifndef BRINDLEWOX_ENGINE_FILETIMES_H
#define BRINDLEWOX_ENGINE_FILETIMES_H

#include "foundation/Base.h"

// Gives the destination the source's creation, last-access and last-write
// times and its attributes (read-only included). Works for files and folders
// and for a read-only destination; of the attributes, those a program can set
// (read-only, hidden, system, archive...). Parts that cannot be read or set
// are skipped; true when everything was copied.
bool CopyFileTimesAndAttributes(const char* source, const char* destination);

// The same from data already read (a folder's too).
bool ApplyFileTimesAndAttributes(const WIN32_FILE_ATTRIBUTE_DATA& data, const char* destination);

// The attributes among `attributes` that a copy takes (those a program can
// set; never the directory, compression, encryption, sparse or reparse
// bits); FILE_ATTRIBUTE_NORMAL when none of them is set.
DWORD SettableAttributes(DWORD attributes);

// Gives an open file (or folder, opened with FILE_WRITE_ATTRIBUTES) the
// times and the settable attributes of `data` in one call on the handle, as
// the system's own copy does: a rename that follows keeps them, and nothing
// is looked up by name.
bool SetHandleTimesAndAttributes(HANDLE file, const WIN32_FILE_ATTRIBUTE_DATA& data);

#endif
