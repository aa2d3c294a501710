#include "engine/StoredForms.h"

#include "engine/FileStamp.h"
#include "engine/FileSystem.h"
#include "engine/FormsCopy.h"
#include "engine/FormsSetAside.h"
#include "engine/LogFile.h"
#include "engine/RunDestination.h"
#include "engine/StoredFile.h"
#include "foundation/Crypto.h"
#include "foundation/Utility.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The record's and its copy's names in the Settings folder.
constexpr const char* kRecordName = "Forms.prb";
constexpr const char* kCopyName = "FormsCopy.prb";
constexpr const char* kCreateCopies =
    "CREATE TABLE stored_copy (key TEXT PRIMARY KEY, path TEXT, compress INTEGER, "
    "encrypt INTEGER, password_id INTEGER, size INTEGER, checksum TEXT, "
    "earlier_compress INTEGER, earlier_encrypt INTEGER, earlier_password_id INTEGER, "
    "earlier_size INTEGER, earlier_checksum TEXT, stamp TEXT, ahead_compress INTEGER, "
    "ahead_encrypt INTEGER, ahead_password_id INTEGER, ahead_size INTEGER, ahead_stamp TEXT);";
// The columns of the version before checks' record had (stored_copy), and
// those the version before stores were written ahead lacks.
constexpr const char* kCheckedColumns =
    "key, path, compress, encrypt, password_id, size, checksum, earlier_compress, "
    "earlier_encrypt, earlier_password_id, earlier_size, earlier_checksum";
constexpr const char* kWriteAheadColumns[] = {"stamp TEXT",
                                              "ahead_compress INTEGER",
                                              "ahead_encrypt INTEGER",
                                              "ahead_password_id INTEGER",
                                              "ahead_size INTEGER",
                                              "ahead_stamp TEXT"};
// What a row's lookup reads: its path, its current copy (5 columns from 1),
// its earlier one (5 from 6), its stamp (11) and its store written ahead
// (5 from 12).
constexpr const char* kRowColumns =
    "path, compress, encrypt, password_id, size, checksum, earlier_compress, earlier_encrypt, "
    "earlier_password_id, earlier_size, earlier_checksum, stamp, ahead_compress, ahead_encrypt, "
    "ahead_password_id, ahead_size, ahead_stamp";
constexpr const char* kCreateChecks =
    "CREATE TABLE password_check (password_id INTEGER PRIMARY KEY, salt TEXT, rounds INTEGER, "
    "derived TEXT);";
// The table of the version before checks were kept: its keys folded ASCII
// letters alone (COLLATE NOCASE).
constexpr const char* kEarlierTable = "stored_form";
constexpr size_t kSaltBytes = 16;
constexpr size_t kDerivedBytes = 32;
// SQLite's codes of a damaged file, of one that is no database, and of a
// statement that names what is not there (a table, a column).
constexpr int kCorrupt = 11;
constexpr int kNotADatabase = 26;
constexpr int kError = 1;

std::string Hex(const BYTE* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool FromHex(const char* text, std::vector<BYTE>& bytes)
{
    const auto value = [](char c) -> int
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    const size_t length = std::strlen(text);
    if (length % 2 != 0)
        return false;
    std::vector<BYTE> read;
    for (size_t i = 0; i < length; i += 2)
    {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        read.push_back(static_cast<BYTE>(high * 16 + low));
    }
    bytes.swap(read);
    return true;
}

// The derived key of a password, in hex; empty when it cannot be made.
std::string Derive(const char* password, const std::vector<BYTE>& salt, ULONGLONG rounds)
{
    BYTE derived[kDerivedBytes];
    if (!DerivePasswordKey(password, std::strlen(password), salt.data(), salt.size(), rounds,
                           derived, sizeof derived))
        return std::string();
    const std::string text = Hex(derived, sizeof derived);
    SecureZeroMemory(derived, sizeof derived);
    return text;
}

// The condition of a key and every key below it, in the key column's
// binary order: the key itself, and those after "key\" and before "key]"
// (the character after the backslash). Empty for the whole record.
CString KeyRange(const char* folded)
{
    if (folded[0] == 0)
        return CString("1");
    const CString escaped = SqlEscapeQuotes(folded);
    CString range;
    range.Format("(key='%s' OR (key>'%s\\' AND key<'%s]'))", static_cast<const char*>(escaped),
                 static_cast<const char*>(escaped), static_cast<const char*>(escaped));
    return range;
}

// Reads the keys recorded with a check in `form`, no store of them in
// flight, into `keys`, each tagged with its stamp.
void ReadKeysOfForm(CSqlDB& db, const StoredForm& form, CFoldedKeySet& keys)
{
    CString sql;
    sql.Format("SELECT key, stamp FROM stored_copy WHERE compress=%d AND encrypt=%d AND "
               "password_id=%s AND checksum IS NOT NULL AND ahead_compress IS NULL;",
               form.compress ? 1 : 0, form.encrypt ? 1 : 0,
               std::to_string(form.encrypt ? form.passwordId : 0).c_str());
    keys.Clear();
    for (CSqlQuery rows = db.Query(sql); !rows.IsEof(); rows.NextRow())
        keys.AddFolded(rows.GetFieldText(0), rows.FieldIsNull(1)
                                                 ? CFoldedKeySet::kAnyStamp
                                                 : CFoldedKeySet::StampTag(rows.GetFieldText(1)));
}

// The SQL text of a nullable value.
CString SqlText(const char* text)
{
    return text != nullptr && text[0] != 0 ? "'" + SqlEscapeQuotes(text) + "'" : CString("NULL");
}

CString SqlNumber(uint64_t value)
{
    return CString(std::to_string(value).c_str());
}

// A form's three columns' values: compress, encrypt, password_id.
CString FormValues(const StoredForm& form)
{
    CString values;
    values.Format("%d, %d, %s", form.compress ? 1 : 0, form.encrypt ? 1 : 0,
                  std::to_string(form.encrypt ? form.passwordId : 0).c_str());
    return values;
}

// A copy's description from five columns of a row, from `first` on
// (compress, encrypt, password_id, size, checksum).
CopyDescription ReadDescription(const CSqlQuery& row, int first)
{
    CopyDescription description;
    description.form.compress = row.GetFieldInt(first) != 0;
    description.form.encrypt = row.GetFieldInt(first + 1) != 0;
    description.form.passwordId = _atoi64(row.GetFieldText(first + 2, "0"));
    uint64_t checksum = 0;
    if (!row.FieldIsNull(first + 3) &&
        ParseChecksumText(row.GetFieldText(first + 4, ""), checksum))
    {
        description.checked = true;
        description.check.size = _strtoui64(row.GetFieldText(first + 3, "0"), nullptr, 10);
        description.check.checksum = checksum;
    }
    return description;
}
} // namespace

CString GetFormsFilePath(const char* destination)
{
    return CString(destination) + "Settings\\" + kRecordName;
}

bool CarriesWrittenAheadTime(const StoredCopyRow& row, const FILETIME& lastWrite)
{
    return !row.ahead.stamp.IsEmpty() && StampTimeMatches(row.ahead.stamp, lastWrite);
}

bool CarriesEarlierCopysTime(const StoredCopyRow& row, const FILETIME& lastWrite)
{
    return row.hasCurrent && row.stampKept && !row.stamp.IsEmpty() &&
           StampTimeMatches(row.stamp, lastWrite) && !CarriesWrittenAheadTime(row, lastWrite);
}

CStoredForms::Tables CStoredForms::ReadTables()
{
    Tables tables;
    CSqlQuery names = m_db.Query("SELECT name FROM sqlite_master WHERE type='table';");
    for (; !names.IsEof(); names.NextRow())
    {
        const CString name(names.GetFieldText(0));
        tables.copies = tables.copies || name == "stored_copy";
        tables.checks = tables.checks || name == "password_check";
        tables.earlier = tables.earlier || name == kEarlierTable;
    }
    return tables;
}

std::vector<const char*> CStoredForms::MissingColumns()
{
    std::vector<std::string> present;
    for (CSqlQuery columns = m_db.Query("PRAGMA table_info(stored_copy);"); !columns.IsEof();
         columns.NextRow())
        present.emplace_back(columns.GetFieldText(1));
    std::vector<const char*> missing;
    for (const char* column : kWriteAheadColumns)
    {
        const std::string name(column, static_cast<size_t>(std::strchr(column, ' ') - column));
        bool there = false;
        for (const std::string& have : present)
            there = there || _stricmp(have.c_str(), name.c_str()) == 0;
        if (!there)
            missing.push_back(column);
    }
    return missing;
}

void CStoredForms::ProbeTables()
{
    // A record without the columns throws here rather than at the first file.
    m_db.Query((CString("SELECT key, ") + kRowColumns + " FROM stored_copy LIMIT 1;")).Finalize();
    m_db.Query("SELECT password_id, salt, rounds, derived FROM password_check LIMIT 1;")
        .Finalize();
}

void CStoredForms::MakeTables()
{
    const Tables tables = ReadTables();
    const std::vector<const char*> missing =
        tables.copies ? MissingColumns() : std::vector<const char*>();
    if (tables.copies && tables.checks && !tables.earlier && missing.empty())
    {
        ProbeTables();
        return;
    }
    CSqlTransaction transaction(m_db);
    if (!tables.copies)
        m_db.Execute(kCreateCopies);
    // The rows of the version before stores were written ahead keep what
    // they say: their stamps were not kept.
    for (const char* column : missing)
        m_db.Execute(CString("ALTER TABLE stored_copy ADD COLUMN ") + column + ";");
    if (!tables.checks)
        m_db.Execute(kCreateChecks);
    if (tables.earlier)
    {
        TakeOverEarlierTable(m_db);
        m_db.Execute("DROP TABLE stored_form;");
    }
    transaction.Commit();
}

void CStoredForms::TakeOverEarlierTable(CSqlDB& into)
{
    // In the order the rows were recorded (a row replaced got a new row
    // id): where two keys fold into one now ("été.txt" and "Été.txt", one
    // file), the later row describes the copy.
    std::vector<std::pair<CString, StoredForm>> rows;
    {
        CSqlQuery read = into.Query(
            "SELECT path, compress, encrypt, password_id FROM stored_form ORDER BY rowid;");
        for (; !read.IsEof(); read.NextRow())
        {
            StoredForm form;
            form.compress = read.GetFieldInt(1) != 0;
            form.encrypt = read.GetFieldInt(2) != 0;
            form.passwordId = _atoi64(read.GetFieldText(3, "0"));
            rows.emplace_back(CString(read.GetFieldText(0)), form);
        }
    }
    for (const auto& row : rows)
    {
        CString sql;
        sql.Format("INSERT OR REPLACE INTO stored_copy (key, path, compress, encrypt, "
                   "password_id) VALUES ('%s', '%s', %d, %d, %s);",
                   static_cast<const char*>(SqlEscapeQuotes(FoldedFormKey(row.first))),
                   static_cast<const char*>(SqlEscapeQuotes(row.first)),
                   row.second.compress ? 1 : 0, row.second.encrypt ? 1 : 0,
                   std::to_string(row.second.encrypt ? row.second.passwordId : 0).c_str());
        into.Execute(sql);
    }
}

void CStoredForms::OpenChecked(const char* file, bool migrate)
{
    m_db.Open(file);
    try
    {
        // A run keeps the journal's name (OpenForRun).
        if (migrate)
            m_db.Execute("PRAGMA journal_mode=TRUNCATE;");
        CSqlQuery check = m_db.Query("PRAGMA quick_check;");
        const CString verdict =
            check.IsEof() ? CString("no answer") : CString(check.GetFieldText(0));
        check.Finalize();
        if (verdict != "ok")
            throw CSqlException(kCorrupt, verdict, false);
        if (migrate)
        {
            MakeTables();
            m_file = file;
            return;
        }
        const Tables tables = ReadTables();
        if (!tables.checks || (!tables.copies && !tables.earlier))
            throw CSqlException(kError, "the record lacks its tables", false);
        if (!tables.copies || !MissingColumns().empty())
        {
            // A record of an earlier version: brought to this version's
            // tables in memory, the destination left as it is.
            m_db.Close();
            m_db.Open(":memory:");
            m_db.Execute(CString("ATTACH DATABASE '") + SqlEscapeQuotes(file) + "' AS old;");
            m_db.Execute(kCreateCopies);
            m_db.Execute(kCreateChecks);
            m_db.Execute("INSERT INTO password_check SELECT password_id, salt, rounds, derived "
                         "FROM old.password_check;");
            CSqlTransaction transaction(m_db);
            if (tables.copies)
                m_db.Execute(CString("INSERT INTO stored_copy (") + kCheckedColumns + ") SELECT " +
                             kCheckedColumns + " FROM old.stored_copy;");
            else
                TakeOverEarlierTable(m_db);
            transaction.Commit();
            m_db.Execute("DETACH DATABASE old;");
        }
        ProbeTables();
        // A check of another number of rounds than the program's makes the
        // whole record suspect: someone made it to be slow, or to pass.
        CSqlQuery odd = m_db.Query(
            ("SELECT COUNT(*) FROM password_check WHERE rounds<>" +
             std::to_string(kPasswordCheckRounds) + ";")
                .c_str());
        const int count = odd.IsEof() ? 0 : odd.GetFieldInt(0);
        odd.Finalize();
        if (count > 0)
            throw CSqlException(kCorrupt, "a password check of another number of rounds", false);
        m_file = "";
    }
    catch (...)
    {
        m_db.Close();
        throw;
    }
}

CStoredForms::~CStoredForms()
{
    FinishPreparing();
}

CStoredForms::RunOpening CStoredForms::OpenForRun(const char* destination, CRunDestination* held)
{
    RunOpening opening;
    Close();
    const CString file = GetFormsFilePath(destination);
    const CString copy = GetFormsCopyPath(destination);
    const HANDLE folder = held != nullptr ? held->HeldSettings() : nullptr;
    if (held != nullptr && held->IsHeld() && folder == nullptr)
        throw CSqlException(CSQL_ERROR, SystemErrorText(::GetLastError()), false);
    if (folder == nullptr)
        CreateFolderPath(file);
    // Weighed right before SQLite reads them (engine/RunDestination.h):
    // the record, its copy, and their journals.
    const auto ready = [held](const char* name, bool journalAlone)
    {
        if (held != nullptr &&
            (journalAlone ? held->HoldJournal(name) : held->ReadyForSqlite(name)) ==
                CRunDestination::FileVerdict::Refused)
            throw CSqlException(CSQL_ERROR,
                                CString("Settings\\") + name +
                                    " or its journal could be changed by other users and "
                                    "cannot be set aside",
                                false);
    };
    // The record in a run keeps its journal between commits (truncated, not
    // deleted): the name stays the user's file. A new record's empty
    // journal goes at SQLite's first read, and the library makes its own
    // by name at the first write: held again after.
    const auto open = [&]
    {
        ready(kRecordName, true);
        OpenChecked(file, true);
        ready(kRecordName, true);
    };
    ready(kRecordName, false);
    if (FileExists(file))
    {
        try
        {
            open();
            return opening;
        }
        catch (const CSqlException& e)
        {
            // Only a file that is there and is damaged is set aside; one
            // that cannot be opened or written (a destination not writable,
            // a lock, a full disk) fails the run and stays as it is.
            if (!IsDamageError(e) || !FileExists(file) ||
                !SetAsideDamaged(file, opening.setAside, folder))
                throw;
        }
    }
    // A journal left without its record (the record deleted) would be
    // played back into whatever takes the record's name: it goes aside.
    // An empty one holds nothing to play back (a run's record keeps its
    // journal so), and keeps its name.
    WIN32_FILE_ATTRIBUTE_DATA journal = {};
    CString journalAside;
    if (::GetFileAttributesExA(file + "-journal", GetFileExInfoStandard, &journal) &&
        (journal.nFileSizeLow != 0 || journal.nFileSizeHigh != 0))
        SetAsideDamaged(file + "-journal", journalAside, folder);
    // Gone or set aside: made again from the copy of the last run that
    // ended well, when it can be read, rather than new: the copies of items
    // this run does not store again (unchecked ones, failed ones, those
    // after a stop) keep a row that names their form.
    bool readable = false;
    ready(kCopyName, false);
    if (FileExists(copy))
    {
        try
        {
            CStoredForms probe;
            probe.OpenChecked(copy, false);
            readable = true;
        }
        catch (const CSqlException&)
        {
        }
    }
    bool made = false;
    {
        // Through the held folder: a file made new there, put in the
        // record's place by a rename relative to it.
        std::optional<CDestinationScope> scope;
        if (folder != nullptr)
            scope.emplace(*held->Tree());
        made = readable && StoreFile(copy, file, 0, 0, "");
    }
    if (made)
    {
        open();
        // A row whose source's stamp was not kept cannot tell whether it
        // describes the copy in place (the copy may have been stored again
        // since): its file is stored again.
        m_db.Execute("UPDATE stored_copy SET stamp='' WHERE stamp IS NULL;");
        opening.fromCopy = true;
        return opening;
    }
    // A new record: made empty and the user's in the held folder, for
    // SQLite to open (an empty file is an empty database to it).
    CFile empty;
    if (folder != nullptr &&
        !CDestinationTree::CreateNewFile(
            folder, kRecordName, held->Tree()->FileDescriptorFor(FolderPartOf(file)), empty))
        throw CSqlException(CSQL_ERROR, SystemErrorText(::GetLastError()), false);
    empty.Close();
    open();
    return opening;
}

RecordOpening CStoredForms::OpenToRestore(const char* destination, CString& problem)
{
    Close();
    const CString file = GetFormsFilePath(destination);
    const CString copy = GetFormsCopyPath(destination);
    const bool hasRecord = FileExists(file);
    const bool hasCopy = FileExists(copy);
    if (!hasRecord && !hasCopy)
        return RecordOpening::None;
    if (hasRecord)
    {
        try
        {
            OpenChecked(file, false);
            return RecordOpening::Record;
        }
        catch (const CSqlException& e)
        {
            problem = e.GetErrorMessage();
        }
    }
    else
    {
        problem = "it is not there";
    }
    if (hasCopy)
    {
        try
        {
            OpenChecked(copy, false);
            return RecordOpening::Copy;
        }
        catch (const CSqlException& e)
        {
            problem += CString("; its copy: ") + e.GetErrorMessage();
        }
    }
    return RecordOpening::Unreadable;
}

void CStoredForms::Close()
{
    FinishPreparing();
    m_loaded = false;
    m_loadedKeys.Clear();
    m_lookup = CSqlQuery();
    m_lookupCompiled = false;
    m_db.Close();
    m_file = "";
}

StoredForm CStoredForms::FormFor(int compress, int encrypt, const char* password)
{
    StoredForm form;
    form.compress = compress != 0;
    form.encrypt = IsEncrypting(encrypt, password);
    if (form.encrypt)
    {
        form.passwordId = FindCheck(password);
        if (form.passwordId == 0)
            form.passwordId = MakeCheck(password);
    }
    return form;
}

namespace
{
// A row as the lookup reads it (kRowColumns).
StoredCopyRow ReadRow(const CSqlQuery& read)
{
    StoredCopyRow row;
    row.path = read.GetFieldText(0);
    row.hasCurrent = !read.FieldIsNull(1);
    if (row.hasCurrent)
        row.current = ReadDescription(read, 1);
    row.hasEarlier = !read.FieldIsNull(6);
    if (row.hasEarlier)
        row.earlier = ReadDescription(read, 6);
    row.stampKept = !read.FieldIsNull(11);
    row.stamp = read.GetFieldText(11, "");
    row.inFlight = !read.FieldIsNull(12);
    if (row.inFlight)
    {
        row.ahead.form.compress = read.GetFieldInt(12) != 0;
        row.ahead.form.encrypt = read.GetFieldInt(13) != 0;
        row.ahead.form.passwordId = _atoi64(read.GetFieldText(14, "0"));
        row.ahead.sizeKnown = !read.FieldIsNull(15);
        row.ahead.size = _strtoui64(read.GetFieldText(15, "0"), nullptr, 10);
        row.ahead.stamp = read.GetFieldText(16, "");
    }
    return row;
}
} // namespace

bool CStoredForms::Lookup(const char* key, StoredCopyRow& row)
{
    if (!m_lookupCompiled)
    {
        m_lookup.Attach(
            m_db.Compile(CString("SELECT ") + kRowColumns + " FROM stored_copy WHERE key=?;"));
        m_lookupCompiled = true;
    }
    m_lookup.RunWith(FoldedFormKey(key));
    bool found = false;
    StoredCopyRow read;
    for (; !m_lookup.IsEof(); m_lookup.NextRow())
    {
        read = ReadRow(m_lookup);
        found = true;
    }
    if (found)
        row = read;
    return found;
}

std::vector<StoredCopyRow> CStoredForms::InFlight()
{
    FinishPreparing();
    std::vector<StoredCopyRow> rows;
    for (CSqlQuery read = m_db.Query(CString("SELECT ") + kRowColumns +
                                     " FROM stored_copy WHERE ahead_compress IS NOT NULL;");
         !read.IsEof(); read.NextRow())
        rows.push_back(ReadRow(read));
    return rows;
}

void CStoredForms::WriteAhead(const char* key, const StoredForm& form, const uint64_t* size,
                              const char* stamp)
{
    FinishPreparing();
    if (m_loaded)
        m_loadedKeys.Remove(key);
    const CString sizeValue = size != nullptr ? SqlNumber(*size) : CString("NULL");
    CString sql;
    sql.Format("INSERT INTO stored_copy (key, path, ahead_compress, ahead_encrypt, "
               "ahead_password_id, ahead_size, ahead_stamp) VALUES ('%s', '%s', %s, %s, %s) "
               "ON CONFLICT(key) DO UPDATE SET ahead_compress=excluded.ahead_compress, "
               "ahead_encrypt=excluded.ahead_encrypt, "
               "ahead_password_id=excluded.ahead_password_id, ahead_size=excluded.ahead_size, "
               "ahead_stamp=excluded.ahead_stamp;",
               static_cast<const char*>(SqlEscapeQuotes(FoldedFormKey(key))),
               static_cast<const char*>(SqlEscapeQuotes(key)),
               static_cast<const char*>(FormValues(form)), static_cast<const char*>(sizeValue),
               static_cast<const char*>(SqlText(stamp)));
    m_db.Execute(sql);
}

void CStoredForms::Record(const char* key, const StoredForm& form, const ContentCheck* check,
                          const char* stamp)
{
    FinishPreparing();
    if (m_loaded)
    {
        if (form == m_loadedForm && check != nullptr)
            m_loadedKeys.Add(key, stamp != nullptr && stamp[0] != 0 ? CFoldedKeySet::StampTag(stamp)
                                                                    : CFoldedKeySet::kAnyStamp);
        else
            m_loadedKeys.Remove(key);
    }
    const CString size = check != nullptr ? SqlNumber(check->size) : CString("NULL");
    const CString checksum =
        check != nullptr ? "'" + ChecksumText(check->checksum) + "'" : CString("NULL");
    // The copy before it stays the earlier one; a row that had no copy yet
    // (its first store was written ahead) keeps what it had as earlier.
    CString sql;
    sql.Format(
        "INSERT INTO stored_copy (key, path, compress, encrypt, password_id, size, checksum, "
        "stamp) VALUES ('%s', '%s', %s, %s, %s, %s) ON CONFLICT(key) DO UPDATE SET "
        "earlier_compress=CASE WHEN compress IS NULL THEN earlier_compress ELSE compress END, "
        "earlier_encrypt=CASE WHEN compress IS NULL THEN earlier_encrypt ELSE encrypt END, "
        "earlier_password_id=CASE WHEN compress IS NULL THEN earlier_password_id "
        "ELSE password_id END, "
        "earlier_size=CASE WHEN compress IS NULL THEN earlier_size ELSE size END, "
        "earlier_checksum=CASE WHEN compress IS NULL THEN earlier_checksum ELSE checksum END, "
        "path=excluded.path, compress=excluded.compress, encrypt=excluded.encrypt, "
        "password_id=excluded.password_id, size=excluded.size, checksum=excluded.checksum, "
        "stamp=excluded.stamp, ahead_compress=NULL, ahead_encrypt=NULL, "
        "ahead_password_id=NULL, ahead_size=NULL, ahead_stamp=NULL;",
        static_cast<const char*>(SqlEscapeQuotes(FoldedFormKey(key))),
        static_cast<const char*>(SqlEscapeQuotes(key)), static_cast<const char*>(FormValues(form)),
        static_cast<const char*>(size), static_cast<const char*>(checksum),
        static_cast<const char*>(SqlText(stamp)));
    m_db.Execute(sql);
}

void CStoredForms::Abandon(const char* key)
{
    FinishPreparing();
    const CString folded = SqlEscapeQuotes(FoldedFormKey(key));
    // A row whose first store put nothing in place describes no copy.
    m_db.Execute(CString("DELETE FROM stored_copy WHERE key='") + folded +
                 "' AND compress IS NULL;");
    m_db.Execute(CString("UPDATE stored_copy SET ahead_compress=NULL, ahead_encrypt=NULL, "
                         "ahead_password_id=NULL, ahead_size=NULL, ahead_stamp=NULL WHERE key='") +
                 folded + "';");
}

void CStoredForms::Forget(const char* key)
{
    FinishPreparing();
    const CString folded = FoldedFormKey(key);
    if (m_loaded)
        m_loadedKeys.Remove(key);
    m_db.Execute(CString("DELETE FROM stored_copy WHERE ") + KeyRange(folded) + ";");
    // The keys below a folder's leave the loaded set when they are asked:
    // a deleted folder's files are never asked again in this run.
}

bool CStoredForms::IsRecordedAs(const char* key, const StoredForm& form, const char* stamp)
{
    FinishPreparing();
    if (!m_loaded || m_loadedForm != form)
    {
        ReadKeysOfForm(m_db, form, m_loadedKeys);
        m_loadedForm = form;
        m_loaded = true;
    }
    return m_loadedKeys.Contains(key, CFoldedKeySet::StampTag(stamp));
}

void CStoredForms::PrepareRecordedAs(const StoredForm& form)
{
    FinishPreparing();
    if (!m_db.IsOpen() || m_file.IsEmpty())
        return;
    m_preparedForm = form;
    m_preparedRead = false;
    const CString file = m_file;
    try
    {
        m_preparing = std::thread(
            [this, file, form]
            {
                // Nothing may leave the thread: a failure leaves the reading
                // to the first question.
                try
                {
                    CSqlDB db;
                    db.Open(file);
                    ReadKeysOfForm(db, form, m_preparedKeys);
                    m_preparedRead = true;
                }
                catch (...)
                {
                    m_preparedKeys.Clear();
                }
            });
    }
    catch (...)
    {
        // No thread to be had: the first question reads the keys itself.
    }
}

void CStoredForms::FinishPreparing()
{
    if (!m_preparing.joinable())
        return;
    m_preparing.join();
    if (m_preparedRead)
    {
        std::swap(m_loadedKeys, m_preparedKeys);
        m_loadedForm = m_preparedForm;
        m_loaded = true;
    }
    m_preparedKeys.Clear();
    m_preparedRead = false;
}

PasswordCheck CStoredForms::Check(LONGLONG passwordId, const char* password)
{
    const auto key = std::make_pair(passwordId, std::string(password ? password : ""));
    const auto known = m_checked.find(key);
    if (known != m_checked.end())
        return known->second;
    PasswordCheck answer = PasswordCheck::Unknown;
    CString sql;
    sql.Format("SELECT salt, rounds, derived FROM password_check WHERE password_id=%s;",
               std::to_string(passwordId).c_str());
    CSqlQuery row = m_db.Query(sql);
    if (!row.IsEof())
    {
        std::vector<BYTE> salt;
        const ULONGLONG rounds = _strtoui64(row.GetFieldText(1, "0"), nullptr, 10);
        const std::string wanted = row.GetFieldText(2);
        if (rounds != kPasswordCheckRounds)
        {
            // Never tested, never passed.
            answer = PasswordCheck::Differs;
        }
        else if (FromHex(row.GetFieldText(0), salt) && !wanted.empty())
        {
            const std::string derived = Derive(key.second.c_str(), salt, rounds);
            if (!derived.empty())
                answer = derived == wanted ? PasswordCheck::Matches : PasswordCheck::Differs;
        }
    }
    row.Finalize();
    m_checked[key] = answer;
    return answer;
}

bool CStoredForms::PasswordDiffers(const StoredForm& form, const char* password)
{
    return form.encrypt && form.passwordId != 0 &&
           Check(form.passwordId, password) == PasswordCheck::Differs;
}

std::vector<LONGLONG> CStoredForms::CheckIds()
{
    std::vector<LONGLONG> ids;
    CSqlQuery rows = m_db.Query("SELECT password_id FROM password_check ORDER BY password_id;");
    for (; !rows.IsEof(); rows.NextRow())
        ids.push_back(_atoi64(rows.GetFieldText(0, "0")));
    return ids;
}

bool CStoredForms::MayPassAnyCheck(const char* password)
{
    for (LONGLONG id : CheckIds())
        if (Check(id, password) != PasswordCheck::Differs)
            return true;
    return false;
}

bool CStoredForms::FailsSomeCheck(const char* password)
{
    for (LONGLONG id : CheckIds())
        if (Check(id, password) == PasswordCheck::Differs)
            return true;
    return false;
}

CStoredForms::CopyCounts CStoredForms::CountUnder(const char* key)
{
    CopyCounts counts;
    // A row with a store in flight counts as plain when either of the two
    // copies it may describe is.
    CSqlQuery rows = m_db.Query(
        CString("SELECT CASE WHEN (compress IS NOT NULL AND encrypt=0) OR "
                "(ahead_compress IS NOT NULL AND ahead_encrypt=0) THEN 0 ELSE 1 END AS sealed, "
                "COALESCE(password_id, ahead_password_id, 0)<>0 AS checked, COUNT(*) "
                "FROM stored_copy WHERE ") +
        KeyRange(FoldedFormKey(key)) + " GROUP BY sealed, checked;");
    for (; !rows.IsEof(); rows.NextRow())
    {
        const long count = rows.GetFieldInt(2);
        if (rows.GetFieldInt(0) == 0)
            counts.plain += count;
        else if (rows.GetFieldInt(1) != 0)
            counts.encrypted += count;
        else
            counts.encryptedUnchecked += count;
    }
    return counts;
}

LONGLONG CStoredForms::FindCheck(const char* password)
{
    for (LONGLONG id : CheckIds())
        if (Check(id, password) == PasswordCheck::Matches)
            return id;
    return 0;
}

LONGLONG CStoredForms::MakeCheck(const char* password)
{
    BYTE salt[kSaltBytes];
    if (!MakeRandomBytes(salt, sizeof salt))
        return 0;
    const std::vector<BYTE> saltBytes(salt, salt + sizeof salt);
    const std::string derived = Derive(password, saltBytes, kPasswordCheckRounds);
    if (derived.empty())
        return 0;
    const std::string saltText = Hex(salt, sizeof salt);
    CString sql;
    sql.Format("INSERT INTO password_check VALUES (NULL, '%s', %s, '%s');", saltText.c_str(),
               std::to_string(kPasswordCheckRounds).c_str(), derived.c_str());
    m_db.Execute(sql);
    sql.Format("SELECT password_id FROM password_check WHERE salt='%s';", saltText.c_str());
    CSqlQuery made = m_db.Query(sql);
    const LONGLONG id = made.IsEof() ? 0 : _atoi64(made.GetFieldText(0, "0"));
    made.Finalize();
    if (id != 0)
        m_checked[std::make_pair(id, std::string(password))] = PasswordCheck::Matches;
    return id;
}
