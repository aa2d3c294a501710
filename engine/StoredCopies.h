// What a run keeps of the stored copies while it walks: the source folders
// it listed whole with their entries, the listings of the stored folders
// its decisions looked at, and the folders whose copies get their times
// again once everything is written.
#ifndef BRINDLEWOX_ENGINE_STOREDCOPIES_H
#define BRINDLEWOX_ENGINE_STOREDCOPIES_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/FileWalk.h"

class CDestinationTree;

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The source folders a run listed whole (ListingResult::HoldsEverything:
// read to "no more files", not cut short by a stop, no name left out), each
// with the names it held, for the clean-up: a stored copy is deleted only
// when this run listed its source's folder whole and found no entry of its
// name there. So the clean-up asks the file system nothing about sources,
// and below a folder the run did not list whole (one it could not list, a
// link, a folder of the backup itself, one a stop cut off) it deletes
// nothing.
//
// Paths are compared without regard to case, as the file systems compare
// names. The folders are kept as their paths; the entries as 64-bit hashes
// of their paths (8 bytes an entry however large the tree): a hash that
// matches by chance can only keep a stale copy until a later run, never
// delete one.
class CListedFolders
{
public:
    // A folder (its path with its trailing backslash) listed whole, and the
    // entries it held, each by its path without a trailing backslash (links
    // too: their copies are not orphans).
    void AddFolder(const char* folder);
    void AddEntry(const char* path);
    // Call once after the last Add, before the questions.
    void Seal();
    bool ListedWhole(const char* folder) const;
    // Whether the listing of the path's folder held it; meaningful only for
    // a folder listed whole.
    bool Held(const char* path) const;

private:
    static std::string Key(const char* path);
    static uint64_t Hash(const std::string& key);
    std::unordered_set<std::string> m_folders;
    std::vector<uint64_t> m_entries;
};

// Whether the stored copies of a run's entries are there, asked entry by
// entry as the run decides them, folder by folder: the stored folder of the
// entries asked about is listed once, and a name it held, compared without
// regard to case as the file system compares names, is there. One listing
// per folder instead of one attribute query per unchanged file, which under
// Wine 8 cost as much as the rest of its decision.
//
// On a drive the folder is walked to from the drive's root and listed
// through its held handle (ListHeldFolder), following no link: a stored
// folder someone replaced by a link holds no stored copy, whatever the
// link reaches (its files would be taken for the copies of unchanged
// sources, which would never be stored again), and a link among the
// entries is none either. A name the listing did not hold is not there,
// and its file is stored again: a copy made since the listing is one of a
// file already decided. On the network (the user's own share, reached with
// his logon) the folder is listed by name, and a name it did not hold is
// the file system's to answer (FileExists).
//
// On a drive the subfolders (no links) of a folder listed are listed ahead
// on a thread of its own, breadth first as the run walks, each through its
// parent's held handle, and kept until they are asked (at most
// kReadAheadEntries entries waiting; past that the thread stops and each
// folder is listed when asked): the listings of a run that changed nothing
// took a third of its time on its own thread. A question of a folder being
// listed waits for its listing. A listing read ahead answers as one read
// when asked would: the run stores only files it decided, and a
// subfolder's files are decided after it is listed.
//
// The listings are kept for the run's clean-up (PruneOrphanedCopies), which
// would otherwise list the same folders again, at most kKeptEntries entries
// in all (past that, a folder's listing serves its decisions alone). What
// the clean-up takes from them is what it would have found: every name the
// folder held when it was listed. A copy stored since then is missing from
// it, and is no orphan anyway (its source was just walked); a new folder's
// copy holds nothing older than the run. Only a listing read whole is kept.
// Used on the run's own thread only.
// Whose stored folders a listing takes (CStoredCopies::WeighOwnersBelow).
struct StoredOwners
{
    CString treeRoot{""};
    std::vector<BYTE> user; // empty: owners are not weighed
};

class CStoredCopies
{
public:
    static constexpr size_t kKeptEntries = 200000;
    static constexpr size_t kReadAheadEntries = 50000;

    CStoredCopies();
    CStoredCopies(const CStoredCopies&) = delete;
    CStoredCopies& operator=(const CStoredCopies&) = delete;
    ~CStoredCopies();

    // The stored folders at and below the tree's root (the destination's
    // Files folder) are listed only when they are the user's, as the stores
    // into them are made (CDestinationTree::WeighOwnersFrom): a folder
    // another user put there is not listed, so its copies look missing and
    // are stored again (which the store refuses, counted). Asked before the
    // first question.
    void WeighOwnersBelow(const char* treeRoot);
    // `lastWrite` (when given) receives the copy's last-write time.
    bool Exists(const char* storedPath, FILETIME* lastWrite = nullptr);
    // Lets go of the folders held for the listings (the clean-up deletes
    // folders, which nothing may hold then), ending the reading ahead; the
    // next question walks anew.
    void LetGo();
    // The links the listings met in stored folders since the last call (a
    // stored tree holds none of its own: someone put them there).
    std::vector<CString> TakeLinks();
    // The kept listing of the folder of `pattern` (the folder with its
    // backslash, then "*.*"), or null when there is none.
    const std::vector<WalkEntry>* Listing(const char* pattern) const;

private:
    struct Listed
    {
        std::vector<WalkEntry> entries;
        ListingResult result;
    };
    class CReadAhead;
    // The listing of the folder asked (m_folder, its key folded as Keep's):
    // read ahead, or read now (on a drive its subfolders are then read
    // ahead).
    void ListAsked(const std::string& key, Listed& listed);
    // Keeps a listing read whole for the clean-up, within kKeptEntries.
    void Keep(const std::string& key, Listed& listed);
    // The folders listed, by their path with its backslash, folded as the
    // file system folds names.
    std::unordered_map<std::string, std::vector<WalkEntry>> m_listings;
    size_t m_keptEntries = 0;
    StoredOwners m_owners;
    std::unique_ptr<CReadAhead> m_ahead; // on a drive, from the first question
    std::string m_folder; // the folder asked about last
    bool m_byName = false; // m_folder lies on the network
    // Its entries' names, upper case, with their last-write times.
    std::unordered_map<std::string, FILETIME> m_names;
    std::vector<CString> m_links;
    std::unique_ptr<CDestinationTree> m_tree; // makes nothing
};

// The folders a run walked, each with the record (times and attributes) of
// the folder it copies and the path of its copy: a source folder and its
// stored folder in a backup, a stored folder and its restored folder in a
// restore. A copy is given its folder's times when it is made, and its
// last-write time changes with every entry made in it or deleted from it
// afterwards (a stored or restored file put in place, the temporary file of
// one that failed, a copy the clean-up removed): so every non-empty folder
// would carry the time of its last entry. Once the run has written
// everything, Apply gives each copy its folder's record again.
//
// This program sets the copies' times itself rather than ask the service:
// the service writes the destination side of a store and both sides of a
// restore as its client (README, Security), so the user's own rights reach
// every copy it made, and the pipe's records hold no request for times
// alone (a restore request per folder would make each folder anew, a round
// trip apiece).
//
// On a drive each copy is walked to from the drive's root, following no
// link, and set through its handle: a copied folder someone replaced by a
// link is left, and nothing the link reaches gets the times.
//
// Used on the run's own thread only.
class CWalkedFolders
{
public:
    CWalkedFolders();
    CWalkedFolders(const CWalkedFolders&) = delete;
    CWalkedFolders& operator=(const CWalkedFolders&) = delete;
    ~CWalkedFolders();

    // Remembers a folder, its record read now (one attribute query). False,
    // and nothing kept, when the record cannot be read.
    bool Add(const char* folder, const CString& copy);
    size_t Count() const { return m_folders.size(); }
    // Deepest first, so that a folder is set after every folder in it: each
    // copy that exists is queried once, and where its creation or last-write
    // time or its attributes differ from its folder's, the folder's times
    // and attributes are set (an unchanged tree costs one query a folder).
    // mayGoOn is asked before each folder; false ends the pass. Forgets every
    // folder; returns how many copies were set.
    size_t Apply(const std::function<bool()>& mayGoOn);

private:
    struct Walked
    {
        CString copy;
        WIN32_FILE_ATTRIBUTE_DATA record;
        int depth;
    };
    // Gives the copy its folder's times and attributes through the tree.
    bool SetThroughTree(const Walked& folder);
    std::vector<Walked> m_folders;
    std::unique_ptr<CDestinationTree> m_tree; // makes nothing
};

#endif
