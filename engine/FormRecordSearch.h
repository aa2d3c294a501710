// Which record of stored forms a restore takes for a stored path: the one
// of the destination that stored it, when its reader may trust it.
#ifndef BRINDLEWOX_ENGINE_FORMRECORDSEARCH_H
#define BRINDLEWOX_ENGINE_FORMRECORDSEARCH_H

#include "foundation/Base.h"
#include "foundation/String.h"

// The destination a stored path lies in, for a restore: a folder that holds
// "Settings\Forms.prb" (or its copy) and is the path itself or a folder
// above it in whose "Files" or "Databases" the path lies. The destination
// that stored the path, which is the innermost such folder, unless one
// higher up holds the path's own key (a backup that holds a copy of another
// backup's destination, whose record is a stored copy like any other): then
// the top-most of those. A record owned by another user of this machine is
// never read: when it would be the one (the destination that stored the
// path is his, or someone planted it there), the answer is Foreign; one
// above the path's (planted at a drive's root) is passed over. A record of
// the user, SYSTEM, the Administrators, TrustedInstaller or an account this
// machine does not know (a disk from another machine) is taken. The
// destination with its backslash and the path's key below it (empty for
// the destination itself); with None, both untouched.
enum class RecordSearch
{
    None,    // no destination holds the path: written before records
    Found,   // the destination's record
    Foreign, // the destination's record belongs to another user of this machine
};
RecordSearch FindStoredFormRecord(const char* storedPath, CString& destination, CString& key);
// Tests play records of other users (Wine makes every file the one user's):
// the probe says whether a record file is owned by someone its reader may
// not trust; null restores the file's own owner.
typedef bool (*RecordOwnerProbe)(const char* file);
void SetRecordOwnerProbe(RecordOwnerProbe probe);

#endif
