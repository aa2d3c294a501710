// The record of the stored copies of a destination D: D + "Settings\Forms.prb",
// beside the tree it describes, so that it travels with the backup to
// another machine. A stored file carries no sign of its form (engine/
// StoredFile.h) and no check of its bytes; this record says, for each
// stored copy, the form it was written in (compressed or not, encrypted or
// not, and for an encrypted copy which password, by a check of that
// password) and the length and checksum of the original it was made from
// (engine/ContentCheck.h):
//
//   stored_copy     key (the copy's path relative to D folded as the file
//                   system compares names, all letters), path (as
//                   recorded, such as "Files\C\Data\a.txt" or
//                   "Databases\2026-12-13\db.sql"), compress, encrypt,
//                   password_id (0 when not encrypted, or when no check
//                   could be made), size and checksum (NULL for a copy
//                   recorded before checks were kept); and the same of the
//                   copy before the last store (earlier_..., NULL: none)
//   password_check  password_id, salt, rounds, derived: PBKDF2 with
//                   HMAC-SHA-256 of the password over the salt; testing a
//                   password costs a fraction of a second, and nothing kept
//                   gives the password back
//
// A backup run stores a file anew whenever its copy's recorded form is not
// the form the profile gives now, or the copy has no check recorded (a
// change of Compress, Encrypt or the password; a destination written before
// forms or checks were recorded is stored anew once), and records the form
// and the check of every copy it writes. A restore decodes each copy and
// puts it in place only when its length and checksum are the recorded ones
// (engine/RestoreRun.h).
//
// A row is recorded once the copy it describes is in place, in the run's
// transaction beside the copy's cache row and committed with it, never
// after it: no cache row trusts a copy whose row is not durable. A run cut
// off between a copy put in place and its row's commit (the program killed,
// the machine off) leaves the earlier row; the restore then finds the copy
// by trying the forms it may be in, and keeps the one whose bytes are the
// recorded ones. A copy the clean-up deletes loses its row in the same step.
//
// Whenever a run ends well, the record is copied beside itself
// (D + "Settings\FormsCopy.prb"): a restore whose record cannot be read
// restores with that copy, its checks still checked, and writes nothing it
// cannot check.
//
// Database errors throw CSqlException.
#ifndef BRINDLEWOX_ENGINE_STOREDFORMS_H
#define BRINDLEWOX_ENGINE_STOREDFORMS_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/ContentCheck.h"
#include "engine/FormKeys.h"
#include "engine/SqlDB.h"

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The record's file: the destination (ending with a backslash) followed by
// "Settings" and "\Forms.prb" (its copy: engine/FormsCopy.h).
CString GetFormsFilePath(const char* destination);

// The form of one stored copy.
struct StoredForm
{
    bool compress = false;
    bool encrypt = false; // RC4 with a password that was not empty
    LONGLONG passwordId = 0;

    bool operator==(const StoredForm& other) const
    {
        return compress == other.compress && encrypt == other.encrypt &&
               passwordId == other.passwordId;
    }
    bool operator!=(const StoredForm& other) const { return !(*this == other); }
};

// What the record says of one copy: its form, and the check of its original
// when one was recorded.
struct CopyDescription
{
    StoredForm form;
    bool checked = false;
    ContentCheck check;
};

// A copy's row: as recorded at its last store, and before it.
struct StoredCopyRow
{
    CString path{""};
    CopyDescription current;
    bool hasEarlier = false;
    CopyDescription earlier;
};

// How a password fares against a check.
enum class PasswordCheck
{
    Matches,
    Differs,
    Unknown, // no such check, or none could be made here: not refused
};

// The iterations of a new check: about a quarter of a second under Wine on
// this kind of machine, once per run and password. The program's own number:
// a check of another number in a record is never tested (one of billions
// would hold a restore for ever) and never passes.
constexpr ULONGLONG kPasswordCheckRounds = 250000;

// How a restore had the record (CStoredForms::OpenToRestore).
enum class RecordOpening
{
    None,       // the destination has no record nor copy: written before records
    Record,     // the record itself
    Copy,       // the record cannot be read (or is gone): its copy of the last good run
    Unreadable, // neither can be read: nothing can be checked
};

class CStoredForms
{
public:
    CStoredForms() = default;
    ~CStoredForms();
    CStoredForms(const CStoredForms&) = delete;
    CStoredForms& operator=(const CStoredForms&) = delete;

    // For a backup run: opens the destination's record, making it when
    // missing (a record of an earlier version is brought to this one's
    // tables, its rows kept, without checks). A file that is damaged (no
    // database, failing the library's quick check, without the record's
    // tables) is set aside (renamed beside itself, ".damaged-" and the local
    // date and time appended; never deleted) and a new one made;
    // `setAside` (when given) receives the new name of the old file, else
    // stays empty. Anything else (a lock, a full disk, an I/O error) throws
    // CSqlException and sets nothing aside.
    void OpenForRun(const char* destination, CString* setAside = nullptr);
    // For a restore, read only: the record when it can be read, else its
    // copy of the last good run, else nothing (see RecordOpening). `problem`
    // receives the library's text of why the record (and its copy) could
    // not be read.
    RecordOpening OpenToRestore(const char* destination, CString& problem);
    bool IsOpen() const { return m_db.IsOpen(); }
    void Close();
    CSqlDB& Database() { return m_db; }

    // The form the settings give: compressed when compress is set,
    // encrypted when encrypt is set and the password is not empty, with the
    // id of the password's check (found among the checks, or made and
    // recorded). An id of 0 when no check can be made (the system has no
    // key derivation). Remembered for the object's life.
    StoredForm FormFor(int compress, int encrypt, const char* password);

    // The row of the key; false, `row` untouched, when there is none.
    bool Lookup(const char* key, StoredCopyRow& row);
    // Records a copy of the key just stored in `form` from an original of
    // `check` (null: none known), the row before it kept as the earlier one.
    void Record(const char* key, const StoredForm& form, const ContentCheck* check);
    // The copy of the key, and of every key below it (a folder's), is gone.
    void Forget(const char* key);
    // Whether the key's copy is recorded in `form`, with a check. A backup
    // run asks it of every file it finds unchanged: the first question
    // reads every key of that form at once (one pass over the table, a few
    // milliseconds for ten thousand rows) and each later one is a look in
    // memory.
    bool IsRecordedAs(const char* key, const StoredForm& form);
    // Begins reading the keys of `form` for IsRecordedAs on a thread and a
    // connection of their own, while the run lists its first folders. The
    // first question, Record, Forget and Close wait for it; a reading that
    // fails is made again by the first question, on the record's own
    // connection (which throws as it would have).
    void PrepareRecordedAs(const StoredForm& form);

    // Whether the password is the one of the check `passwordId`; each check
    // is tested once per object and password.
    PasswordCheck Check(LONGLONG passwordId, const char* password);
    // Whether the password may pass some check of the record: one it
    // passes, or one that cannot be tested here.
    bool MayPassAnyCheck(const char* password);
    // Whether the record holds a check the password fails: one of another
    // password.
    bool FailsSomeCheck(const char* password);
    // How many copies are recorded at the key or below it (the key a
    // folder's; empty: the whole destination): not encrypted, encrypted
    // with a password's check, and encrypted without one (none could be
    // made where they were stored).
    struct CopyCounts
    {
        long plain = 0;
        long encrypted = 0;
        long encryptedUnchecked = 0;
        long Total() const { return plain + encrypted + encryptedUnchecked; }
    };
    CopyCounts CountUnder(const char* key);

private:
    // Opens `file` and brings it to this version's tables; throws when it
    // is no whole record. `migrate`: an earlier version's table is brought
    // over in the file itself (a backup), else into a copy in memory (a
    // restore writes nothing into a destination).
    void OpenChecked(const char* file, bool migrate);
    struct Tables
    {
        bool copies = false;  // stored_copy
        bool checks = false;  // password_check
        bool earlier = false; // the version before checks' stored_form
    };
    Tables ReadTables();
    void ProbeTables();
    // Makes the tables that are missing and takes over an earlier version's.
    void MakeTables();
    void TakeOverEarlierTable(CSqlDB& into);
    // The id of a check the password passes, 0 when none does.
    LONGLONG FindCheck(const char* password);
    std::vector<LONGLONG> CheckIds();
    LONGLONG MakeCheck(const char* password);
    // Waits for PrepareRecordedAs's reading and takes its keys.
    void FinishPreparing();

    CSqlDB m_db;
    CSqlQuery m_lookup;
    bool m_lookupCompiled = false;
    // (id, password) -> its answer.
    std::map<std::pair<LONGLONG, std::string>, PasswordCheck> m_checked;
    // The keys recorded in m_loadedForm, once IsRecordedAs read them.
    bool m_loaded = false;
    StoredForm m_loadedForm;
    CFoldedKeySet m_loadedKeys;
    // PrepareRecordedAs's reading: its file, thread, form and keys; the
    // keys and the flag are the thread's until it is joined.
    CString m_file{""};
    std::thread m_preparing;
    StoredForm m_preparedForm;
    CFoldedKeySet m_preparedKeys;
    bool m_preparedRead = false;
};

#endif
