// The set-aside of a Settings file that is no readable database (the record
// of stored forms, engine/StoredForms.h): renamed beside itself, never
// deleted, as it may be all that is left of what it held.
#ifndef BRINDLEWOX_ENGINE_FORMSSETASIDE_H
#define BRINDLEWOX_ENGINE_FORMSSETASIDE_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/SqlDB.h"

// Renames the file beside itself: the name with ".damaged-" and the local
// date and time, and a number when that is taken; its journal goes with it.
// `newName` receives the new name; false, untouched, when it could not be
// renamed.
bool SetAsideDamaged(const CString& file, CString& newName);

// Whether an error says the file is damaged (rather than locked, out of room
// or unreachable): only such a file is set aside.
bool IsDamageError(const CSqlException& e);

#endif
