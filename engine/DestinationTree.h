// The destination side of a transfer that others must not steer: the
// service writes a caller's stored copies, and his restored files, with the
// caller's rights, into folders where other users may have had a hand (a
// folder made under a drive's root lets every user add to it by default).
// Looked up by name, each level of such a path could be a junction another
// user planted, and the service would write where it leads, with the
// caller's rights: an administrator's backup into System32.
//
// So a CDestinationTree walks a destination from its drive's root, one level
// at a time, each level opened relative to the one above (NtCreateFile with
// the parent's handle) as itself (FILE_OPEN_REPARSE_POINT), and refuses a
// link anywhere on the way: a level whose open handle is a reparse point,
// or whose entry in its parent's listing is one (Wine 8 follows a link
// whatever the open asks and reports no reparse point on the handle; only
// the listing shows it: there a link swapped in between the open and the
// look could slip by, which Windows' check of the handle shuts out). A
// missing level is made relative to the one above, new only.
// The folders are held open without sharing deletion, so on Windows nobody
// renames them away while files are created in them; the files themselves
// are created and renamed relative to the folder's handle (see
// engine/StoredFile.h, CDestinationScope), never by name.
//
// A tree may be protected: the levels at and below its protected root (a
// destination's "Files" folder) belong to the backup's user. Every level it
// makes there, and every file, carries the protected descriptor (the
// caller, SYSTEM and the Administrators; nothing inherited from above), so
// a stored copy is never readable by more users than those. The protected
// root itself, when it is there already, must be owned by the caller,
// SYSTEM, the Administrators or TrustedInstaller; a folder of another
// user's, or of an account this machine cannot look up (a disk from another
// machine: its new owner takes it over first), is refused, for he could
// change its permissions back at any time. Its permissions are
// made the protected ones when they are not yet (a destination written by
// an earlier version inherited its drive's; the system carries the change
// into what is below). On a volume that keeps no permissions (FAT) none of
// this can be had, and nothing is asked.
//
// The service keeps one tree for each connection's destination: the levels
// it opened serve the connection's next requests (one caller's), so a run's
// stores into one folder walk it once. The main program's own stores (the
// files of shares) and its restores to or from a share go through trees
// the same way (engine/FileStoreService.h, engine/RestoreRun.cpp). Used on
// one thread.
#ifndef BRINDLEWOX_ENGINE_DESTINATIONTREE_H
#define BRINDLEWOX_ENGINE_DESTINATIONTREE_H

#include "foundation/Base.h"
#include "foundation/File.h"
#include "foundation/Security.h"
#include "foundation/String.h"

#include <winternl.h>

#include <string>
#include <vector>

// ntdll's directory query, which the toolchain's headers leave out: the tree
// and its listings (ListHeldFolder) list held folders with it.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK status,
                                               PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS what, BOOLEAN singleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

// The file system's number of an open file or folder (its index, the inode
// under Wine): one question about the handle. False, `index` untouched,
// when it cannot be had.
bool ReadFileIndex(HANDLE file, LONGLONG& index);

class CDestinationTree
{
public:
    // `protectedRoot`: the folder (with or without its backslash) at and
    // below which the tree belongs to `owner` (a SID, copied), whose
    // descriptor its levels and files get; empty: nothing protected.
    CDestinationTree(const char* protectedRoot, PSID owner);
    CDestinationTree(const CDestinationTree&) = delete;
    CDestinationTree& operator=(const CDestinationTree&) = delete;
    virtual ~CDestinationTree();

    // Whether this tree is the one for the root and owner given.
    bool Serves(const char* protectedRoot, PSID owner) const;

    // Whether OpenFolder makes the levels that are missing (the default: a
    // store's, a backup's own folders) or only walks what is there (a
    // restore's reads, a clean-up's deletions): a missing level then fails
    // with ERROR_PATH_NOT_FOUND.
    void SetMakesMissing(bool make) { m_makesMissing = make; }
    // Whether the folders OpenFolder holds are opened for listing too (a
    // clean-up's, a backup's look for its stored copies, a restore's), so
    // that ListHeldFolder lists through the held handle instead of a handle
    // of its own: under Wine each handle is three calls into its server. A
    // level the user may pass through but not list is held without it.
    void SetListsLevels(bool lists) { m_listsLevels = lists; }
    // Every level the tree makes at or below `folder` gets the protected
    // descriptor too (a backup's destination, when it is not there yet, and
    // what is made in it); a level that is there keeps its own. Needs a
    // protected tree (a root and an owner).
    void ProtectWhatIsMadeBelow(const char* folder);

    // Weighs the owners of what the tree opens at and below `folder` (a
    // restore's destination) and does not make, for `user` (a SID, copied):
    // a level (OpenFolder) or an entry (PassesOwner) owned by another user
    // of this machine is refused (Refusal::Owner), never read. The user,
    // SYSTEM, the Administrators, TrustedInstaller and an account this
    // machine does not know (a disk from another machine: no user here can
    // make a file with such an owner) pass; so does all of a volume that
    // keeps no owners. The levels below a protected root are weighed so for
    // its owner whatever this says: a folder another user made there before
    // the root was protected is his, and so is what it inherits.
    void WeighOwnersFrom(const char* folder, PSID user);
    // Whether the entry `name` of the folder OpenFolder gave last, open as
    // `file` (with READ_CONTROL), passes where owners are weighed; false,
    // with Refusal::Owner and ERROR_ACCESS_DENIED, when it does not.
    bool PassesOwner(HANDLE file, const char* name);

    // Why the last OpenFolder refused its folder, for the log.
    enum class Refusal
    {
        None,
        Link,         // a level is a link, or does not lie where its name says
        Owner,        // the protected root, or a level or entry weighed, is another user's
        Unprotected,  // the protected root's permissions could not be made the protected ones
    };
    Refusal LastRefusal() const { return m_refusal; }

    // The folder (a path, its trailing backslash optional) walked as above,
    // the missing levels made: its held handle, or null (the last error set)
    // when it is refused or cannot be had. Valid until the next call.
    // `writable` (when given) receives the folder opened once more, through
    // its parent, so that its times and attributes can be set; the same
    // folder, or the call fails.
    HANDLE OpenFolder(const char* folder, CFile* writable = nullptr);
    // Whether the folder OpenFolder gave last may be listed through its
    // handle (SetListsLevels). Its listing asks no name of the handle (a
    // folder handle keeps the first name it was asked to list for good).
    bool HeldFolderLists() const { return !m_levels.empty() && m_levels.back().lists; }
    // Notes that the listing of the folder OpenFolder gave last showed its
    // entry `name` as a folder and no link, with the file system's number
    // `fileId`: walking into it then needs no listing of its own.
    void NoteListedSubfolder(const std::wstring& name, LONGLONG fileId);
    // The descriptor of the files the tree makes in `folder`'s place (the
    // protected one below the protected root), null: as the system makes them.
    PSECURITY_DESCRIPTOR FileDescriptorFor(const char* folder) const;

    // Opens a new file `name` in a folder OpenFolder gave (new only: a name
    // there already, a link someone planted included, fails with
    // ERROR_FILE_EXISTS), not shared, for writing, its renaming and its
    // deletion, with `descriptor` (null: inherited).
    static bool CreateNewFile(HANDLE folder, const char* name, PSECURITY_DESCRIPTOR descriptor,
                              CFile& file, ACCESS_MASK extraAccess = 0);
    // Marks an open file (opened with DELETE) to go when its last handle
    // closes, or takes the mark back.
    static bool MarkForDeletion(HANDLE file, bool remove);
    // Opens the entry `name` of a folder as itself (a link is opened as the
    // link, never followed), with `access`; `directory`: a folder, else a
    // file. False when it cannot be had.
    static bool OpenEntry(HANDLE folder, const char* name, ACCESS_MASK access, bool directory,
                          CFile& file);
    // OpenEntry of a file; when the entry is a folder, false with
    // `isFolder` set (nothing opened).
    static bool OpenFileEntry(HANDLE folder, const char* name, ACCESS_MASK access, CFile& file,
                              bool& isFolder);
    // Renames an open file (opened with DELETE) to `name` in a folder,
    // replacing a file of that name; a link of that name is replaced itself,
    // never followed.
    static bool RenameInto(HANDLE file, HANDLE folder, const char* name);
    // Opens a held folder once more for its listing (a folder handle keeps
    // the first name it was asked to list for good).
    static bool OpenListing(HANDLE folder, CFile& listing);
    // Deletes the entry `name` of a held folder, opened as itself: a file
    // (read-only or not), or with `directory` an empty folder (which no
    // tree may hold open any more). Never a link: an entry whose handle says
    // it is a reparse point, or whose listing in the folder does, is left
    // (ERROR_CANT_ACCESS_FILE), and so is one that is not the file system
    // object `fileId` names (the listing's number of the entry; 0: not
    // asked). False, the last error set, when it is not deleted.
    static bool DeleteEntry(HANDLE folder, const char* name, bool directory, LONGLONG fileId);

    // Tests play a volume without permissions and owners of their own
    // (Wine keeps neither): the probe answers for a protected root that is
    // there already; null restores the system's answers.
    struct RootFacts
    {
        bool persistentAcls = true;
        bool ownerKnown = true;   // the owner could be read
        bool ownerTrusted = true; // IsTrustedOwner (foundation/Security.h) for the caller
        bool protectedDacl = true;
        // The DACL grants others than the caller, SYSTEM and the
        // Administrators something (WeighDaclForOthers): a DACL marked
        // protected is made the protected one all the same.
        bool othersHaveEntries = false;
    };
    typedef bool (*RootProbe)(HANDLE root, PSID owner, RootFacts& facts);
    static void SetRootProbe(RootProbe probe);
    // What the system (or the probe) says of the folder OpenFolder gave
    // last, by its handle opened once more: the volume's permissions, its
    // owner (for the tree's owner; an account this machine cannot look up
    // is not trusted), whether its DACL is protected. False when it cannot
    // be read.
    bool ReadFactsOfLast(RootFacts& facts);
    // Tests see the descriptor of every level the tree makes (its SDDL,
    // empty for none) and every protection it gives a root.
    typedef void (*LevelObserver)(const char* path, const char* sddl);
    static void SetLevelObserver(LevelObserver observer);

private:
    struct Level
    {
        Level() = default;
        Level(Level&& other) noexcept
            : path(std::move(other.path)), name(std::move(other.name)), index(other.index),
              lists(other.lists)
        {
            handle.Attach(other.handle.Detach());
        }

        std::wstring path; // as asked, upper case, no trailing backslash ("C:" the root)
        std::wstring name; // its name in its parent, as asked
        CFile handle;
        LONGLONG index = 0; // the file system's number of the folder
        bool lists = false; // opened for listing too
    };
    // Opens a level relative to its parent as itself.
    bool OpenAsItself(const Level& parent, const std::wstring& name, ULONG disposition,
                      PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK extra, Level& level,
                      long& status);

    // The drive's root ("X:"), opened by name: the levels below are walked.
    bool OpenRoot(const std::wstring& drive);
    bool OpenLevel(const std::wstring& path, const std::wstring& name);
    bool CheckProtectedRoot(Level& level);
    bool CheckProtectedRootAlone(Level& level);
    bool IsProtectedLevel(const std::wstring& upperPath) const;
    // The SID a path's owner is weighed for (WeighOwnersFrom, or below the
    // protected root its owner); null where owners are not weighed.
    PSID WeigherOf(const std::wstring& upperPath) const;
    // WeigherOf's verdict on an open level or entry; false sets the refusal.
    bool PassesOwnerOf(HANDLE handle, const std::wstring& upperPath);
    // The key of a root this process made protected: its path and its file
    // system number (another folder put in its place is checked anew).
    static std::wstring RootKey(const Level& level);
    // The folders the listing cleared, for this process (see OpenLevel).
    static bool WasListedAsFolder(const std::wstring& upperPath, LONGLONG index);
    static void NoteListedAsFolder(const std::wstring& upperPath, LONGLONG index);

    std::wstring m_protectedRoot; // upper case, no trailing backslash; empty: none
    std::vector<BYTE> m_owner;
    CSecurityDescriptor m_descriptor; // for the protected levels and files
    // The levels held, from the root down to the folder opened last.
    std::vector<Level> m_levels;
    Refusal m_refusal = Refusal::None;
    bool m_makesMissing = true;
    bool m_listsLevels = false;
    std::wstring m_protectMadeFrom; // upper case, no trailing backslash; empty: none
    std::wstring m_weighedFrom;     // upper case, no trailing backslash; empty: none
    std::vector<BYTE> m_weigher;    // the SID owners are weighed for there
};

#endif
