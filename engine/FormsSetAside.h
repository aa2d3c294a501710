// The set-aside of a Settings file that cannot be used (the record of
// stored forms, engine/StoredForms.h; the cache, engine/BackupCache.h; one
// another user had a hand in, engine/RunDestination.h): renamed beside
// itself, never deleted, as it may be all that is left of what it held.
// A run that holds its Settings folder (engine/RunDestination.h) renames
// through that folder's handle, never by a path someone could steer; a
// destination on the network, the user's own share, by name.
#ifndef BRINDLEWOX_ENGINE_FORMSSETASIDE_H
#define BRINDLEWOX_ENGINE_FORMSSETASIDE_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/SqlDB.h"

// Renames the entry `name` of a held folder beside itself, relative to the
// folder: the name with "." and `tag`, the local date and time, and a
// number when that is taken. `newName` receives the new name (in the
// folder); false, untouched, the last error set, when it could not be
// renamed.
bool SetAsideInFolder(HANDLE folder, const char* name, const char* tag, CString& newName);

// Renames the file beside itself: the name with ".damaged-" and the local
// date and time, and a number when that is taken; its journals ("-journal",
// "-wal", "-shm") go with it. `folder`: the held folder the file lies in
// (it is renamed through it), null: by name. `newName` receives the new
// path; false, untouched, the last error set, when it could not be renamed,
// or when a journal of it is there and could not follow (the file itself
// may lie aside then): it would be played back into whatever takes the
// file's name.
bool SetAsideDamaged(const CString& file, CString& newName, HANDLE folder = nullptr);

// Whether an error says the file is damaged (rather than locked, out of room
// or unreachable): only such a file is set aside.
bool IsDamageError(const CSqlException& e);

#endif
