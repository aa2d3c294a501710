// The clean-up at the end of a backup run deletes the stored copies whose
// source this run found gone, and nothing the run did not look at:
// - it walks only the stored trees of the profile's checked file-and-folder
//   items (the StoredCopyPath of each), never the rest of the tree: the top
//   level, another machine's trees, the trees of items unchecked or removed
//   from the profile all stay;
// - inside them it deletes a stored entry only where this run listed the
//   entry's source folder whole and found no entry of that name there
//   (CListedFolders: compared without regard to case, no question to the
//   source's file system), and it goes down only into stored folders whose
//   source folder was listed whole. So below a folder that could not be
//   listed or whose listing broke off, a link, a folder of the backup
//   itself, a folder a stop cut off, and under an item that is missing or
//   whose drive or share does not answer, nothing is deleted;
// - each deletion is logged: a line per deleted file or top-most deleted
//   folder, the first kNamedDeletions of an item, and past them a line with
//   the item's count;
// - on a drive, every deletion walks the destination from the drive's root
//   by handles and deletes the entry relative to its held folder, opened as
//   itself: a link anywhere on the way, or inside a folder to delete, is
//   logged (kCopyBehindLinkLine) and never followed, and nothing is deleted
//   through one (a folder holding a link stays).
#ifndef BRINDLEWOX_ENGINE_STOREDCLEANUP_H
#define BRINDLEWOX_ENGINE_STOREDCLEANUP_H

#include "foundation/Base.h"
#include "foundation/String.h"

#include <functional>
#include <vector>

class CRunContext;
class CBackupGate;
class CListedFolders;
class CStoredCopies;
class CStoredForms;

// The deletions of one item named in the log; past them, a count.
constexpr int kNamedDeletions = 100;
// The log lines: the source gone and its stored copy; the item, the count
// and kNamedDeletions.
extern const char* const kDeletedCopyLine;
extern const char* const kDeletedCountLine;
// A link met where stored copies were to be deleted; format: its path.
extern const char* const kCopyBehindLinkLine;

// The folder a source item is listed as: its path with one trailing
// backslash ("C:\Data\", "C:\", "\\srv\share\").
CString SourceFolderOf(const char* item);

// The clean-up of the stored trees of `sources` (the checked file-and-folder
// items) under `treeRoot` (the destination's "Files\"), walked breadth first
// with the run's stop, pause and busy checks before every entry; the
// current-file field shows each stored item. A stored file is deleted
// read-only or not, a stored folder with everything in it (a link inside is
// removed, never followed). `copies` (when given): the run's listings of stored
// folders, taken for those folders instead of listing them again. 0 when
// the worker's stop event ended it, 1 otherwise. A deletion that fails is
// not logged (the copy is still there); the walk goes on. `record` (when
// given): the destination's record of stored forms (the tree root's
// parent's), which forgets each deleted copy (a folder's with everything
// below it) in the same step; a database error there is logged as a debug
// line. `forgotten` (when given) is called after each copy the record
// forgot (the run commits the record's rows as it goes).
int PruneOrphanedCopies(CRunContext& context, CBackupGate& gate, const char* treeRoot,
                        const std::vector<CString>& sources, const CListedFolders& listed,
                        const CStoredCopies* copies = nullptr, CStoredForms* record = nullptr,
                        const std::function<void()>* forgotten = nullptr);

#endif
