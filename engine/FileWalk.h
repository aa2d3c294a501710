// The folder walk of the backup run, its clean-up and the restore run: one
// folder level lists the entries of a pattern in the order the file system
// gives them, and a tree is walked breadth first, every entry of one depth
// before any entry of the next.
//
// A listing is only the walk's: what it says of an entry's size and time is
// the directory entry's copy, which on NTFS lags behind for a file a writer
// holds open. A file's stamp comes from the file's own record
// (MakeFileStamp), never from here.
#ifndef BRINDLEWOX_ENGINE_FILEWALK_H
#define BRINDLEWOX_ENGINE_FILEWALK_H

#include "foundation/Base.h"
#include "foundation/Array.h"
#include "foundation/String.h"

#include <cstdint>
#include <atomic>
#include <vector>

// One listed entry.
struct WalkEntry
{
    CString path; // the full path; a folder's ends with a backslash
    DWORD attributes = 0;
    DWORD sizeLow = 0;    // 0 for a folder
    DWORD sizeHigh = 0;
    FILETIME lastWrite = {}; // a file's, as the listing gives it; zero for a folder
    DWORD reparseTag = 0; // a reparse point's tag (0 for any other entry)
    // The file system's number of the entry, from a held folder's listing
    // (ListHeldFolder); 0 from a listing by name.
    LONGLONG fileId = 0;

    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    uint64_t Size() const { return (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow; }
    // A junction, mount point or symbolic link: an entry that names another
    // one (IsReparseTagNameSurrogate), an application's execution alias,
    // and a reparse point whose tag is not known. Any other reparse point
    // (a cloud file's placeholder, a deduplicated file) is the file or
    // folder it stands for.
    bool IsLink() const;
    // The path without a folder's trailing backslash.
    CString ItemPath() const;
};

// How one listing ended and what it left out.
struct ListingResult
{
    enum End
    {
        Whole,   // every entry read: the search ended with "no more files"
        Stopped, // cut short by the busy flag
        Missing, // nothing there: the folder (or the file) was not found
        Failed,  // the folder cannot be listed, or its listing broke off
    };
    End end = Whole;
    // Failed: the system's code (ERROR_FILENAME_EXCED_RANGE for a path too
    // long for the system's functions), and whether entries had been read
    // before the failure (the listing broke off).
    DWORD error = 0;
    bool brokeOff = false;
    // The links met (their paths, without a trailing backslash): listed,
    // never followed.
    std::vector<CString> links;
    // Entries whose name does not survive the ANSI code page (a character
    // it lacks, or one it would fold into a look-alike): left out, each
    // given as its folder followed by the name with "?" for what cannot be
    // written.
    std::vector<CString> unnamed;

    // Whole, with no name left out: the listing holds every entry there.
    bool HoldsEverything() const { return end == Whole && unnamed.empty(); }
};

// A test seam: called with every listing ListEntries made (the pattern, the
// entries it appended from `first` on, and how it ended), which it may
// change, as a file system that lags behind or fails would; links are set
// apart after it. Null, the default: none.
typedef void (*ListingHook)(const char* pattern, std::vector<WalkEntry>& entries, size_t first,
                            ListingResult& result);
void SetListingHook(ListingHook hook);

// Appends the matches of `pattern` (a folder followed by "\*.*", or one
// file's path) to `entries`, through the system's wide functions: a name is
// taken only when it converts to the ANSI code page exactly. "." and ".."
// are skipped, and so is every link (junctions, mount points and symbolic
// links are never followed, so a walk cannot leave its tree or go round in
// a loop); other reparse points are listed as the files and folders they
// are. The listing stops early when `running` reads 0 (the run's busy flag:
// a stop cuts it short). A pattern that matches nothing appends nothing.
// How the listing ended, the links it met and the names it left out go to
// `result` when given.
//
// Wine 8 lists a Unix symbolic link to a folder as DIRECTORY |
// REPARSE_POINT (0x410) with the tag 0 (a link to a file as a plain file,
// and a dangling one not at all): a link by the rule above. It also lists
// folders whose path is longer than the system's limit, which Windows does
// not: such a pattern is a failed listing here, on both.
void ListEntries(const char* pattern, const std::atomic<LONG>& running,
                 std::vector<WalkEntry>& entries, ListingResult* result = nullptr);

// ListEntries of a folder walked to through a tree (engine/DestinationTree.h,
// which makes nothing here: SetMakesMissing(false)), listed through the held
// folder's handle: a link anywhere on the way to it is never followed (the
// listing fails, ERROR_CANT_ACCESS_FILE, and the folder is given in
// `result->links`), and the entries carry their file system numbers.
// `folder` is the folder's path with its trailing backslash; the entries'
// paths begin with it. A folder that is not there appends nothing (Missing).
class CDestinationTree;
void ListHeldFolder(CDestinationTree& tree, const char* folder, const std::atomic<LONG>& running,
                    std::vector<WalkEntry>& entries, ListingResult* result = nullptr);

// The same listing as paths (a folder's with a trailing backslash) and the
// low 32 bits of the sizes (0 for a folder).
void WalkFiles(const char* pattern, const std::atomic<LONG>& running, CStringArray& paths,
               CArray<DWORD>& sizes);

// Walks breadth first from the entries of `pattern`:
// - levelStarted(count) is told the number of entries of each level;
// - before every entry and before listing every folder of the next level,
//   mayGoOn() is asked, and false ends the walk;
// - visit(index, entry) handles each entry of a level in listing order and
//   returns whether a folder entry is to be walked into;
// - the folders walked into are listed with "*.*" appended, in the order of
//   the level, to make the next one.
// True when the walk ran to its end, false when mayGoOn ended it.
// The listings are ListEntries', or list(pattern, entries)'s when given
// (one that appends to entries as ListEntries does).
template <class MayGoOn, class LevelStarted, class Visit, class List>
bool WalkBreadthFirst(const char* pattern, const std::atomic<LONG>& running, MayGoOn&& mayGoOn,
                      LevelStarted&& levelStarted, Visit&& visit, List&& list)
{
    std::vector<WalkEntry> level;
    std::vector<WalkEntry> next;
    std::vector<size_t> descend;
    list(pattern, level);
    while (!level.empty())
    {
        levelStarted(level.size());
        descend.clear();
        for (size_t i = 0; i < level.size(); ++i)
        {
            if (!mayGoOn())
                return false;
            if (visit(i, level[i]) && level[i].IsFolder())
                descend.push_back(i);
        }
        next.clear();
        for (size_t i : descend)
        {
            if (!mayGoOn())
                return false;
            list(level[i].path + "*.*", next);
        }
        level.swap(next);
    }
    return true;
}

template <class MayGoOn, class LevelStarted, class Visit>
bool WalkBreadthFirst(const char* pattern, const std::atomic<LONG>& running, MayGoOn&& mayGoOn,
                      LevelStarted&& levelStarted, Visit&& visit)
{
    return WalkBreadthFirst(pattern, running, mayGoOn, levelStarted, visit,
                            [&running](const char* folderPattern, std::vector<WalkEntry>& entries)
                            { ListEntries(folderPattern, running, entries); });
}

#endif
