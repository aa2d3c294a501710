// The destination of a backup run, as the main program writes it: walked
// from its drive's root one level at a time and held for the whole run
// (engine/DestinationTree.h), so that no link on the way is followed and,
// on Windows, the folder the user picked cannot be renamed away while the
// run writes in it (it is held without delete sharing).
//
// - The destination folder must be owned by the user, SYSTEM, the
//   Administrators or TrustedInstaller, whatever its descriptor: another
//   user could rename it and put a folder of his own, with a link at
//   Files\C\<folder> to the user's documents, in its place; an owner this
//   machine cannot look up is refused too (a disk from another machine is
//   taken over by its new owner first). The user's own folder keeps its
//   descriptor; every folder the run makes there (the destination itself
//   when it is missing, Settings, Databases and what is below) gets the
//   protected one (the user, SYSTEM and the Administrators).
// - The Settings folder is the user's alone (made so when it is not yet).
//   Each of its files is looked at before it is used: a link, or a file
//   owned by another user of this machine, or one he may write, is set
//   aside (renamed beside itself, ".foreign-" and the date) and made anew,
//   its contents never trusted; one other users may only read is given the
//   protected descriptor where the system lets it (it holds no secret). An
//   account this machine cannot look up counts as none of its users (a
//   backup disk from another machine keeps its record of stored forms and
//   its cache: no user here can make a file with such an owner).
// - The profile's copy is written into a new file of its own in the held
//   folder, its password blanked there, and put in place by a rename: the
//   password never lies in a file anyone else may read. SQLite blanks it
//   by the file's name; the file it wrote is checked to be the one made
//   through the folder's handle (by its number) before the rename.
// - Every step in Settings goes through the held folder's handle: files
//   made new only (with the protected descriptor), renamed and deleted
//   relative to it. SQLite alone opens its files by name; another user may
//   keep a handle to the folder from before it was made the user's, and
//   through it put a file there at any time: a hot journal beside a
//   database is played back into it at the library's next read. So before
//   SQLite opens a database here its journal is weighed as the file itself
//   (ReadyForSqlite), and one that is not there is made, empty and the
//   user's, in its place: nobody but the user can take that name from it,
//   and SQLite takes an empty journal for none. The record and the cache
//   keep it through their run (their journal is truncated, not deleted, at
//   each commit); it stays beside them for the runs and restores after.
// - On a volume that keeps no permissions (FAT) none of this can be had:
//   KeepsPermissions says so, for one line in the log.
// A destination on the network is the user's own share, reached with his
// logon: it is written by name, as before.
#ifndef BRINDLEWOX_ENGINE_RUNDESTINATION_H
#define BRINDLEWOX_ENGINE_RUNDESTINATION_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/DestinationTree.h"

#include <memory>
#include <vector>

class CRunDestination
{
public:
    enum class Refusal
    {
        None,
        Link,        // a level on the way is a link
        Owner,       // the destination or its Settings folder is another user's
        Unprotected, // the Settings folder cannot be made the user's alone
        Other,       // the system's error (GetError)
    };

    CRunDestination() = default;
    CRunDestination(const CRunDestination&) = delete;
    CRunDestination& operator=(const CRunDestination&) = delete;

    // Walks to the destination (a folder path ending with a backslash) and
    // its Settings folder, making what is missing, and holds both. False,
    // with the refusal and the folder it concerns, when the run may not
    // write there.
    bool Open(const CString& destination);
    Refusal GetRefusal() const { return m_refusal; }
    const CString& RefusedFolder() const { return m_refusedFolder; }
    DWORD GetError() const { return m_error; }
    // False on a volume that keeps no permissions.
    bool KeepsPermissions() const { return m_keepsPermissions; }
    // Whether the destination is walked by handles (a drive, not the
    // network).
    bool IsHeld() const { return m_tree != nullptr; }

    enum class FileVerdict
    {
        Kept,      // not there, or the user's alone
        Protected, // was readable by others: given the protected descriptor
        SetAside,  // a link, another user's, or writable by others
        Refused,   // it had to be set aside and could not be
    };
    // Looks at the Settings folder's file `name` (see above); `setAside`
    // receives the new name of one set aside.
    FileVerdict CheckSettingsFile(const char* name, CString& setAside);

    // The Settings folder held for the run (valid until the next call that
    // walks the tree); null when it is written by name (IsHeld false) or
    // cannot be had.
    HANDLE HeldSettings();
    // The tree that holds it, for the transfers that write there
    // (CDestinationScope); null when not held.
    CDestinationTree* Tree() const { return m_tree.get(); }

    // Right before SQLite opens the Settings folder's database `name` by
    // name: the file and its journal are weighed (CheckSettingsFile), and
    // the journal's name is held (HoldJournal). Refused when either had to
    // be set aside and could not be, or the name cannot be held; SetAside
    // when either was set aside; Kept otherwise, and when not held.
    FileVerdict ReadyForSqlite(const char* name);
    // The journal of the database `name` alone: one that is there is
    // weighed (the user's own, left by a run cut off, is kept, to be played
    // back as it must be), and when none is there (any more) an empty one of
    // the user's is made new only in the held folder.
    FileVerdict HoldJournal(const char* name);
    // The files CheckSettingsFile (and so ReadyForSqlite and HoldJournal)
    // set aside or had to refuse since the last call, for the log: the name
    // in Settings and its new path (empty: refused).
    struct WeighedFile
    {
        CString name{""};
        CString setAside{""};
    };
    std::vector<WeighedFile> TakeWeighed();

    // Writes the copy of the profile at `profile` as Settings\Profile.prb,
    // its encryption password blanked (and the file rebuilt, so that no
    // page keeps it). False, with the library's or the system's text in
    // `problem`, when it could not be written; no copy is then left.
    bool WriteProfileCopy(const char* profile, CString& problem);

    // What a test plays of a Settings file (Wine keeps no owners nor
    // permissions of its own: a file's DACL is its Unix mode).
    struct FileFacts
    {
        bool link = false;
        // The user, SYSTEM, the Administrators, TrustedInstaller or an
        // account this machine does not know.
        bool ownerTrusted = true;
        bool othersMayWrite = false;
        bool othersMayRead = false;
    };
    typedef bool (*FileProbe)(const char* name, HANDLE file, FileFacts& facts);
    static void SetFileProbe(FileProbe probe);

private:
    bool ReadFileFacts(const char* name, HANDLE file, FileFacts& facts) const;
    // CheckSettingsFile's look, before it is noted for TakeWeighed.
    FileVerdict WeighSettingsFile(const char* name, CString& setAside);
    // WriteProfileCopy's two ways: a new file through the held folder, or
    // by name (the network).
    bool WriteHeldProfileCopy(const char* profile, CString& problem);
    bool WriteProfileCopyByName(const char* profile, CString& problem);

    CString m_destination{""};
    CString m_settings{""};
    std::vector<BYTE> m_user;
    std::unique_ptr<CDestinationTree> m_tree;
    Refusal m_refusal = Refusal::None;
    CString m_refusedFolder{""};
    DWORD m_error = 0;
    bool m_keepsPermissions = true;
    std::vector<WeighedFile> m_weighed;
};

#endif
