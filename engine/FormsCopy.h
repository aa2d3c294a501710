// The record of stored forms' copy (engine/StoredForms.h): whenever a run
// ends well, the record is copied beside itself, D + "Settings\FormsCopy.prb",
// for a restore whose record cannot be read.
#ifndef BRINDLEWOX_ENGINE_FORMSCOPY_H
#define BRINDLEWOX_ENGINE_FORMSCOPY_H

#include "foundation/Base.h"
#include "foundation/String.h"

// The record's copy of the last run that ended well: the destination (ending
// with a backslash) followed by "Settings" and "\FormsCopy.prb".
CString GetFormsCopyPath(const char* destination);

// Once a run ended well, with the record closed: copies the record to
// GetFormsCopyPath, whole or not at all. False when it could not be.
bool KeepGoodFormsCopy(const char* destination);

#endif
