#include "engine/StoredForms.h"

#include "engine/FileSystem.h"
#include "engine/FormsCopy.h"
#include "engine/FormsSetAside.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"
#include "foundation/Crypto.h"
#include "foundation/Security.h"
#include "foundation/Utility.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char* kCreateCopies =
    "CREATE TABLE stored_copy (key TEXT PRIMARY KEY, path TEXT, compress INTEGER, "
    "encrypt INTEGER, password_id INTEGER, size INTEGER, checksum TEXT, "
    "earlier_compress INTEGER, earlier_encrypt INTEGER, earlier_password_id INTEGER, "
    "earlier_size INTEGER, earlier_checksum TEXT);";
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

// Reads the keys recorded with a check in `form` into `keys`.
void ReadKeysOfForm(CSqlDB& db, const StoredForm& form, CFoldedKeySet& keys)
{
    CString sql;
    sql.Format("SELECT key FROM stored_copy WHERE compress=%d AND encrypt=%d AND "
               "password_id=%s AND checksum IS NOT NULL;",
               form.compress ? 1 : 0, form.encrypt ? 1 : 0,
               std::to_string(form.encrypt ? form.passwordId : 0).c_str());
    keys.Clear();
    for (CSqlQuery rows = db.Query(sql); !rows.IsEof(); rows.NextRow())
        keys.AddFolded(rows.GetFieldText(0));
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
    return CString(destination) + "Settings" + "\\Forms.prb";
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

void CStoredForms::ProbeTables()
{
    // A record without the columns throws here rather than at the first file.
    m_db.Query("SELECT key, path, compress, encrypt, password_id, size, checksum, "
               "earlier_compress, earlier_encrypt, earlier_password_id, earlier_size, "
               "earlier_checksum FROM stored_copy LIMIT 1;")
        .Finalize();
    m_db.Query("SELECT password_id, salt, rounds, derived FROM password_check LIMIT 1;")
        .Finalize();
}

void CStoredForms::MakeTables()
{
    const Tables tables = ReadTables();
    if (tables.copies && tables.checks && !tables.earlier)
    {
        ProbeTables();
        return;
    }
    CSqlTransaction transaction(m_db);
    if (!tables.copies)
        m_db.Execute(kCreateCopies);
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
        if (!tables.copies && tables.earlier)
        {
            // A record of the version before checks: brought to this
            // version's tables in memory, the destination left as it is.
            m_db.Close();
            m_db.Open(":memory:");
            m_db.Execute(CString("ATTACH DATABASE '") + SqlEscapeQuotes(file) + "' AS old;");
            m_db.Execute(kCreateCopies);
            m_db.Execute(kCreateChecks);
            m_db.Execute("INSERT INTO password_check SELECT password_id, salt, rounds, derived "
                         "FROM old.password_check;");
            CSqlTransaction transaction(m_db);
            TakeOverEarlierTable(m_db);
            transaction.Commit();
            m_db.Execute("DETACH DATABASE old;");
        }
        else if (!tables.copies || !tables.checks)
        {
            throw CSqlException(kError, "the record lacks its tables", false);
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

void CStoredForms::OpenForRun(const char* destination, CString* setAside)
{
    if (setAside)
        setAside->Empty();
    Close();
    const CString file = GetFormsFilePath(destination);
    CreateFolderPath(file);
    try
    {
        OpenChecked(file, true);
        return;
    }
    catch (const CSqlException& e)
    {
        // Only a file that is there and is damaged is set aside; one that
        // cannot be opened or written (a destination not writable, a lock,
        // a full disk) fails the run and stays as it is.
        CString newName;
        if (!IsDamageError(e) || !FileExists(file) || !SetAsideDamaged(file, newName))
            throw;
        if (setAside)
            *setAside = newName;
    }
    OpenChecked(file, true);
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

bool CStoredForms::Lookup(const char* key, StoredCopyRow& row)
{
    if (!m_lookupCompiled)
    {
        m_lookup.Attach(m_db.Compile(
            "SELECT path, compress, encrypt, password_id, size, checksum, earlier_compress, "
            "earlier_encrypt, earlier_password_id, earlier_size, earlier_checksum "
            "FROM stored_copy WHERE key=?;"));
        m_lookupCompiled = true;
    }
    m_lookup.RunWith(FoldedFormKey(key));
    bool found = false;
    StoredCopyRow read;
    for (; !m_lookup.IsEof(); m_lookup.NextRow())
    {
        read.path = m_lookup.GetFieldText(0);
        read.current = ReadDescription(m_lookup, 1);
        read.hasEarlier = !m_lookup.FieldIsNull(6);
        if (read.hasEarlier)
            read.earlier = ReadDescription(m_lookup, 6);
        found = true;
    }
    if (found)
        row = read;
    return found;
}

void CStoredForms::Record(const char* key, const StoredForm& form, const ContentCheck* check)
{
    FinishPreparing();
    if (m_loaded)
    {
        if (form == m_loadedForm && check != nullptr)
            m_loadedKeys.Add(key);
        else
            m_loadedKeys.Remove(key);
    }
    const CString size = check != nullptr ? CString(std::to_string(check->size).c_str())
                                          : CString("NULL");
    const CString checksum =
        check != nullptr ? "'" + ChecksumText(check->checksum) + "'" : CString("NULL");
    CString sql;
    sql.Format("INSERT INTO stored_copy (key, path, compress, encrypt, password_id, size, "
               "checksum) VALUES ('%s', '%s', %d, %d, %s, %s, %s) ON CONFLICT(key) DO UPDATE SET "
               "earlier_compress=compress, earlier_encrypt=encrypt, "
               "earlier_password_id=password_id, earlier_size=size, earlier_checksum=checksum, "
               "path=excluded.path, compress=excluded.compress, encrypt=excluded.encrypt, "
               "password_id=excluded.password_id, size=excluded.size, "
               "checksum=excluded.checksum;",
               static_cast<const char*>(SqlEscapeQuotes(FoldedFormKey(key))),
               static_cast<const char*>(SqlEscapeQuotes(key)), form.compress ? 1 : 0,
               form.encrypt ? 1 : 0, std::to_string(form.encrypt ? form.passwordId : 0).c_str(),
               static_cast<const char*>(size), static_cast<const char*>(checksum));
    m_db.Execute(sql);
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

bool CStoredForms::IsRecordedAs(const char* key, const StoredForm& form)
{
    FinishPreparing();
    if (!m_loaded || m_loadedForm != form)
    {
        ReadKeysOfForm(m_db, form, m_loadedKeys);
        m_loadedForm = form;
        m_loaded = true;
    }
    return m_loadedKeys.Contains(key);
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
    CSqlQuery rows = m_db.Query(
        CString("SELECT encrypt, password_id<>0, COUNT(*) FROM stored_copy WHERE ") +
        KeyRange(FoldedFormKey(key)) + " GROUP BY encrypt, password_id<>0;");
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
