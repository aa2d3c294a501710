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
// GetFormsCopyPath, whole or not at all, unless the copy holds its bytes
// already, or holds a row the record lacks for a copy still in the tree (a
// record that lost rows never replaces the copy it would be made again
// from). `held`: the run's destination, whose Settings folder the copy is
// written through (a file made new there, renamed into place relative to
// it) and whose weighing (ReadyForSqlite) the copy passes before SQLite
// reads it; null: by name.
class CRunDestination;
enum class CopyKeeping
{
    Kept,            // the copy holds the record's bytes
    Made,            // the copy was made anew
    RecordLacksRows, // left as it is: the record lacks rows it holds
    Failed,          // could not be written
};
CopyKeeping KeepGoodFormsCopy(const char* destination, CRunDestination* held = nullptr);

#endif
