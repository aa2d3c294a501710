// The record of the stored forms of a destination D: D + "Settings\Forms.prb",
// beside the tree it describes, so that it travels with the backup to
// another machine. A stored file carries no sign of its form (engine/
// StoredFile.h); this record says, for each stored copy, the form it was
// written in: compressed or not, encrypted or not, and for an encrypted copy
// which password, by a check of that password.
//
//   stored_form     path (the stored copy's path relative to D, such as
//                   "Files\C\Data\a.txt" or "Databases\2026-12-13\db.sql";
//                   compared without regard to case), compress, encrypt,
//                   password_id (0 when not encrypted, or when no check
//                   could be made)
//   password_check  password_id, salt, rounds, derived: PBKDF2 with
//                   HMAC-SHA-256 of the password over the salt; testing a
//                   password costs a fraction of a second, and nothing kept
//                   gives the password back
//
// A backup run stores a file anew whenever its copy's recorded form is not
// the form the profile gives now (a change of Compress, Encrypt or the
// password, or no record at all: a destination written before forms were
// recorded is stored anew once), and records the form of every copy it
// writes. A restore decodes each copy in its recorded form, and an
// encrypted copy only with a password that passes its check; a copy without
// a record (such a destination, or one whose record cannot be read) is
// decoded with the profile's settings.
//
// A row is recorded once the copy it describes is in place, in the run's
// transaction beside the copy's cache row: a run cut off between the two
// (the disk pulled) leaves the previous row, and the next run, which finds
// no cache row, stores the copy again.
//
// Database errors throw CSqlException.
#ifndef BRINDLEWOX_ENGINE_STOREDFORMS_H
#define BRINDLEWOX_ENGINE_STOREDFORMS_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/SqlDB.h"

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The record's file: the destination (ending with a backslash) followed by
// "Settings" and "\Forms.prb".
CString GetFormsFilePath(const char* destination);

// The key of a source's stored copy: "Files\" followed by its stored path
// under the tree (StoredCopyPath).
CString StoredFormKeyOfSource(const char* source);

// The destination a stored path lies in, for a restore: the top-most folder
// that holds "Settings\Forms.prb" and is the path itself or a folder above
// it in whose "Files" or "Databases" the path lies (top-most: a backup may
// hold the copy of another backup's destination, whose record is a stored
// copy like any other). The destination with its backslash and the path's
// key below it (empty for the destination itself); false, with both
// untouched, when there is none.
bool FindStoredFormRecord(const char* storedPath, CString& destination, CString& key);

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

// How a password fares against a check.
enum class PasswordCheck
{
    Matches,
    Differs,
    Unknown, // no such check, or none could be made here: not refused
};

// The iterations of a new check: about a quarter of a second under Wine on
// this kind of machine, once per run and password.
constexpr ULONGLONG kPasswordCheckRounds = 250000;

// A set of keys compared as the record's column compares them (COLLATE
// NOCASE: ASCII letters alone fold), for a run's question of every file.
// The keys' text lies in one block and an open-addressed table points into
// it, so reading ten thousand keys costs a few allocations rather than two
// for each key, and a question none at all.
class CFoldedKeySet
{
public:
    void Clear();
    size_t Size() const { return m_present; }
    // Adds the key (again, when it was removed).
    void Add(const char* key);
    void Remove(const char* key);
    bool Contains(const char* key) const;

private:
    struct Slot
    {
        ULONGLONG hash = 0;
        size_t offset = 0;
        size_t length = 0;
        bool used = false;
        bool present = false; // false once removed: the slot stays for the probes
    };
    // The slot that holds the key, or the empty slot where it would go.
    size_t Find(const char* key, size_t length, ULONGLONG hash) const;
    void Grow();

    std::string m_text;
    std::vector<Slot> m_slots;
    size_t m_used = 0;
    size_t m_present = 0;
};

class CStoredForms
{
public:
    CStoredForms() = default;
    ~CStoredForms();
    CStoredForms(const CStoredForms&) = delete;
    CStoredForms& operator=(const CStoredForms&) = delete;

    // For a backup run: opens the destination's record, making it when
    // missing. A file that is not a readable record is set aside (renamed
    // beside itself, ".damaged-" and the local date and time appended; never
    // deleted) and a new one made; `setAside` (when given) receives the new
    // name of the old file, else stays empty. Throws CSqlException when no
    // record can be had.
    void OpenForRun(const char* destination, CString* setAside = nullptr);
    // For a restore: opens the record when the destination has one. False
    // when it has none; throws CSqlException when it cannot be read.
    bool OpenExisting(const char* destination);
    bool IsOpen() const { return m_db.IsOpen(); }
    void Close();
    CSqlDB& Database() { return m_db; }

    // The form the settings give: compressed when compress is set,
    // encrypted when encrypt is set and the password is not empty, with the
    // id of the password's check (found among the checks, or made and
    // recorded). An id of 0 when no check can be made (the system has no
    // key derivation). Remembered for the object's life.
    StoredForm FormFor(int compress, int encrypt, const char* password);

    // The recorded form of the key; false when there is none.
    bool Lookup(const char* key, StoredForm& form);
    // Records the form of the key, in place of any earlier one.
    void Record(const char* key, const StoredForm& form);
    // Whether the key's copy is recorded in `form`. A backup run asks it of
    // every file it finds unchanged: the first question reads every key of
    // that form at once (one pass over the table, a few milliseconds for
    // ten thousand rows) and each later one is a look in memory, where a
    // query of the table each would add a fifth to a run with nothing to
    // store.
    bool IsRecordedAs(const char* key, const StoredForm& form);
    // Begins reading the keys of `form` for IsRecordedAs on a thread and a
    // connection of their own, while the run lists its first folders: the
    // reading cost a run with nothing to store as much again as all its
    // questions. The first question, Record and Close wait for it; a
    // reading that fails is made again by the first question, on the
    // record's own connection (which throws as it would have).
    void PrepareRecordedAs(const StoredForm& form);

    // Whether the password is the one of the check `passwordId`; each check
    // is tested once per object and password.
    PasswordCheck Check(LONGLONG passwordId, const char* password);
    // The checks of the encrypted copies recorded at the key or below it
    // (the key a folder's; empty: the whole destination).
    std::vector<LONGLONG> PasswordsUnder(const char* key);

private:
    void MakeTables();
    // The id of a check the password passes, 0 when none does.
    LONGLONG FindCheck(const char* password);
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
