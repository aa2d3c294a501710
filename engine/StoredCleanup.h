// The clean-up at the end of a backup run deletes the stored copies whose
// source is gone. It never deletes:
// - the top level of the tree (a drive letter or a marker folder), even
//   when empty;
// - anything under a source root that does not answer (a drive that is
//   missing or not ready, a share or server that is offline): those copies
//   may be the only ones left, and the source is not gone, only away;
// - an item whose source cannot be told missing (access denied, a network
//   error): only "file not found" and "path not found" count as gone.
#ifndef BRINDLEWOX_ENGINE_STOREDCLEANUP_H
#define BRINDLEWOX_ENGINE_STOREDCLEANUP_H

#include "foundation/Base.h"

class CRunContext;
class CBackupGate;
class CListedPaths;
class CStoredCopies;

// The clean-up of the stored-file tree under cleanupRoot + "Files\" (the
// profile's backup_where), walked breadth first with the run's stop, pause
// and busy checks before every entry; the current-file field shows each
// stored item. A stored file whose source is gone is deleted (read-only
// ones too), a stored folder with everything in it (a link inside is
// removed, never followed). 0 when the worker's stop event ended it, 1
// otherwise. Failed deletions are not reported; the walk goes on. Sources in
// `listed` (the run's own listing, sealed) count as present unasked.
// `copies` (when given): the run's listings of stored folders, taken for
// those folders instead of listing them again.
int PruneOrphanedCopies(CRunContext& context, CBackupGate& gate, const char* cleanupRoot,
                        const CListedPaths* listed = nullptr,
                        const CStoredCopies* copies = nullptr);

#endif
