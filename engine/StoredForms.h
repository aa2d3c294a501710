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
//                   recorded before checks were kept), and the stamp of
//                   the source it was stored from (engine/FileStamp.h;
//                   NULL before stamps were kept); the same of the copy
//                   before the last store (earlier_..., NULL: none); and
//                   the store written ahead (ahead_...: the form, the
//                   source's length and stamp; NULL when none is in flight)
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
// A store is written ahead: its form (and what the run knew of the source)
// is in the record, committed, before the store may put a copy in place;
// the copy's check is recorded when the store ends, the copy before it kept
// as the earlier one, and committed no later than the cache row that trusts
// it. However a run ends (completed, stopped, the program or the service
// killed, the power lost) every copy in the tree has a row that names its
// form: a store cut off leaves its row in flight, the copy in place being
// either the earlier one (its check recorded) or the new one (its form
// recorded, its check not). The next backup checks such copies and records
// what they hold (engine/BackupRun.h); a restore decodes them by their row
// alone (engine/RestoreRun.h). A copy the clean-up deletes loses its row in
// the same step.
//
// Whenever a run ends well, the record is copied beside itself
// (engine/FormsCopy.h); a record that is damaged or gone is made again from
// that copy.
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

class CRunDestination;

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

// A store written ahead: the form its copy is written in, and what the run
// knew of the source when it chose to store it (its length, its stamp).
struct AheadCopy
{
    StoredForm form;
    bool sizeKnown = false;
    uint64_t size = 0;
    CString stamp{""}; // empty: none
};

// A copy's row: as recorded at its last store, before it, and the store
// written ahead that has not ended.
struct StoredCopyRow
{
    CString path{""};
    bool hasCurrent = false; // false: no store has ended yet (one is in flight)
    CopyDescription current;
    // The source's stamp when the current copy was stored; stampKept false
    // for a row recorded before stamps were kept.
    bool stampKept = false;
    CString stamp{""};
    bool hasEarlier = false;
    CopyDescription earlier;
    bool inFlight = false;
    AheadCopy ahead;
};

// What the last-write time of the copy of a row in flight says (stored
// copies carry their source's times): that it is the earlier copy (the
// current one's stamp, not the store written ahead's), and that it is the
// copy of the store written ahead (its stamp's; never for one written ahead
// without a stamp, a dump). StampTimeMatches, engine/FileStamp.h.
bool CarriesEarlierCopysTime(const StoredCopyRow& row, const FILETIME& lastWrite);
bool CarriesWrittenAheadTime(const StoredCopyRow& row, const FILETIME& lastWrite);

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

    // For a backup run: opens the destination's record (a record of an
    // earlier version is brought to this one's tables, its rows kept). A
    // file that is damaged (no database, failing the library's quick check,
    // without the record's tables) is set aside (SetAsideDamaged, never
    // deleted). A record that is missing or was set aside is made again
    // from its copy of the last run that ended well when that copy can be
    // read, else made new. Rows made again from the copy whose source's
    // stamp was not kept are stored again. Anything else (a lock, a full
    // disk, an I/O error) throws CSqlException and sets nothing aside.
    // `held`: the run's destination, whose Settings folder the record is
    // written through (a new one made new there, one made again from its
    // copy renamed into place relative to it), and whose weighing
    // (ReadyForSqlite) the record, its copy and their journals pass right
    // before SQLite reads them; null: by name. A run's record is kept in
    // journal mode TRUNCATE: its journal's name stays the user's file.
    struct RunOpening
    {
        CString setAside{""};  // the damaged record's new name; empty: none
        bool fromCopy = false; // made again from its copy
    };
    RunOpening OpenForRun(const char* destination, CRunDestination* held = nullptr);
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
    // Writes ahead a store of the key's copy in `form`, from a source of
    // `size` bytes (null: not known) and `stamp` (empty: none). The row's
    // current copy stays recorded as it is until the store ends.
    void WriteAhead(const char* key, const StoredForm& form, const uint64_t* size,
                    const char* stamp);
    // Records a copy of the key just put in place in `form` from an
    // original of `check` (null: none known) and of `stamp` (empty: none),
    // the row's current copy kept as the earlier one; a store written ahead
    // for the key has ended.
    void Record(const char* key, const StoredForm& form, const ContentCheck* check,
                const char* stamp = "");
    // The key's store written ahead put no copy in place: its row is as it
    // was before (none, when the store was its first).
    void Abandon(const char* key);
    // The rows of stores written ahead that never ended: a run cut off.
    std::vector<StoredCopyRow> InFlight();
    // The copy of the key, and of every key below it (a folder's), is gone.
    void Forget(const char* key);
    // Whether the key's copy is recorded in `form`, with a check, stored
    // from a source of `stamp` (a row recorded before stamps were kept
    // answers for any), and no store of it is in flight. A backup run asks
    // it of every file it finds unchanged: the first question reads every
    // key of that form at once (one pass over the table, a few milliseconds
    // for ten thousand rows) and each later one is a look in memory.
    bool IsRecordedAs(const char* key, const StoredForm& form, const char* stamp);
    // Begins reading the keys of `form` for IsRecordedAs on a thread and a
    // connection of their own, while the run lists its first folders. The
    // first question, Record, Forget and Close wait for it; a reading that
    // fails is made again by the first question, on the record's own
    // connection (which throws as it would have).
    void PrepareRecordedAs(const StoredForm& form);

    // Whether the password is the one of the check `passwordId`; each check
    // is tested once per object and password.
    PasswordCheck Check(LONGLONG passwordId, const char* password);
    // Whether a form is encrypted under a password the record's check knows
    // is another than `password`.
    bool PasswordDiffers(const StoredForm& form, const char* password);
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
    // The columns of this version stored_copy lacks (a record of the
    // version before stores were written ahead), as "name TYPE".
    std::vector<const char*> MissingColumns();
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
