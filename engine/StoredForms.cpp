#include "engine/StoredForms.h"

#include "engine/FileSystem.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"
#include "foundation/Crypto.h"
#include "foundation/Utility.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char* kCreateForms =
    "CREATE TABLE stored_form (path TEXT PRIMARY KEY COLLATE NOCASE, compress INTEGER, "
    "encrypt INTEGER, password_id INTEGER);";
constexpr const char* kCreateChecks =
    "CREATE TABLE password_check (password_id INTEGER PRIMARY KEY, salt TEXT, rounds INTEGER, "
    "derived TEXT);";
constexpr size_t kSaltBytes = 16;
constexpr size_t kDerivedBytes = 32;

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

// Renames a file that is no readable record beside itself: the name with
// ".damaged-" and the local date and time, and a number when that is taken.
// Never deleted: it may be all that is left of the record.
bool SetAside(const CString& file, CString& newName)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        CString name;
        if (attempt == 0)
            name.Format("%s.damaged-%04d%02d%02d-%02d%02d%02d", static_cast<const char*>(file),
                        now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
        else
            name.Format("%s.damaged-%04d%02d%02d-%02d%02d%02d-%d", static_cast<const char*>(file),
                        now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                        attempt);
        if (::MoveFileExA(file, name, 0))
        {
            newName = name;
            return true;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}
} // namespace

CString GetFormsFilePath(const char* destination)
{
    return CString(destination) + "Settings" + "\\Forms.prb";
}

CString StoredFormKeyOfSource(const char* source)
{
    return StoredCopyPath("Files\\", source);
}

bool FindStoredFormRecord(const char* storedPath, CString& destination, CString& key)
{
    // A folder path is a destination itself as well as below one.
    CString path(storedPath);
    if (path.IsEmpty() || path[path.GetLength() - 1] != '\\')
        path += '\\';
    const auto holdsCopies = [](const CString& rest)
    {
        for (const char* tree : {"Files", "Databases"})
        {
            const int length = static_cast<int>(std::strlen(tree));
            if (_strnicmp(rest, tree, length) == 0 && (rest[length] == 0 || rest[length] == '\\'))
                return true;
        }
        return rest.IsEmpty();
    };
    // Each backslash ends a folder above the path, from the top down; the
    // root's own ("C:\", "\\srv\share\") is the first that can hold a
    // destination.
    int first = 0;
    if (path.GetLength() > 2 && path[0] == '\\' && path[1] == '\\')
    {
        const int share = path.Find('\\', 2);
        first = share < 0 ? -1 : path.Find('\\', share + 1);
    }
    else
    {
        first = path.Find('\\');
    }
    for (int end = first; end >= 0; end = path.Find('\\', end + 1))
    {
        const CString folder = path.Left(end + 1);
        CString rest = path.Mid(end + 1);
        if (!rest.IsEmpty())
            rest = rest.Left(rest.GetLength() - 1);
        if (holdsCopies(rest) && FileExists(GetFormsFilePath(folder)))
        {
            destination = folder;
            key = rest;
            return true;
        }
    }
    return false;
}

void CStoredForms::MakeTables()
{
    // Probes both tables: a file that is no database, or a record without
    // them, throws here rather than at the first file.
    CSqlQuery probe = m_db.Query("SELECT name FROM sqlite_master WHERE type='table';");
    bool forms = false;
    bool checks = false;
    for (; !probe.IsEof(); probe.NextRow())
    {
        const CString name(probe.GetFieldText(0));
        forms = forms || name == "stored_form";
        checks = checks || name == "password_check";
    }
    probe.Finalize();
    if (forms && checks)
    {
        m_db.Query("SELECT path, compress, encrypt, password_id FROM stored_form LIMIT 1;")
            .Finalize();
        m_db.Query("SELECT password_id, salt, rounds, derived FROM password_check LIMIT 1;")
            .Finalize();
        return;
    }
    CSqlTransaction transaction(m_db);
    if (!forms)
        m_db.Execute(kCreateForms);
    if (!checks)
        m_db.Execute(kCreateChecks);
    transaction.Commit();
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
    m_file = file;
    CreateFolderPath(file);
    try
    {
        m_db.Open(file);
        MakeTables();
        return;
    }
    catch (const CSqlException& e)
    {
        m_db.Close();
        // Only a file that is there and is no record is set aside; one that
        // cannot be opened at all (a destination not writable) fails.
        CString newName;
        if (!FileExists(file) || !SetAside(file, newName))
            throw;
        if (setAside)
            *setAside = newName;
    }
    m_db.Open(file);
    MakeTables();
}

bool CStoredForms::OpenExisting(const char* destination)
{
    Close();
    const CString file = GetFormsFilePath(destination);
    if (!FileExists(file))
        return false;
    m_file = file;
    m_db.Open(file);
    try
    {
        MakeTables();
    }
    catch (...)
    {
        m_db.Close();
        throw;
    }
    return true;
}

void CStoredForms::Close()
{
    FinishPreparing();
    m_loaded = false;
    m_loadedKeys.Clear();
    m_lookup = CSqlQuery();
    m_lookupCompiled = false;
    m_db.Close();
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

bool CStoredForms::Lookup(const char* key, StoredForm& form)
{
    if (!m_lookupCompiled)
    {
        m_lookup.Attach(m_db.Compile(
            "SELECT compress, encrypt, password_id FROM stored_form WHERE path=?;"));
        m_lookupCompiled = true;
    }
    m_lookup.RunWith(key);
    bool found = false;
    StoredForm read;
    for (; !m_lookup.IsEof(); m_lookup.NextRow())
    {
        read.compress = m_lookup.GetFieldInt(0) != 0;
        read.encrypt = m_lookup.GetFieldInt(1) != 0;
        read.passwordId = _atoi64(m_lookup.GetFieldText(2, "0"));
        found = true;
    }
    if (found)
        form = read;
    return found;
}

namespace
{
// A character as the table compares it (COLLATE NOCASE: ASCII letters alone
// fold).
inline char FoldChar(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length of a key and the hash of its folded text (FNV-1a).
ULONGLONG HashFolded(const char* key, size_t& length)
{
    ULONGLONG hash = 14695981039346656037ull;
    const char* c = key;
    for (; *c != 0; ++c)
        hash = (hash ^ static_cast<unsigned char>(FoldChar(*c))) * 1099511628211ull;
    length = static_cast<size_t>(c - key);
    return hash;
}
} // namespace

void CFoldedKeySet::Clear()
{
    m_text.clear();
    m_slots.clear();
    m_used = 0;
    m_present = 0;
}

size_t CFoldedKeySet::Find(const char* key, size_t length, ULONGLONG hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask)
    {
        const Slot& slot = m_slots[i];
        if (!slot.used)
            return i;
        if (slot.hash != hash || slot.length != length)
            continue;
        const char* text = m_text.data() + slot.offset;
        size_t same = 0;
        while (same < length && text[same] == FoldChar(key[same]))
            ++same;
        if (same == length)
            return i;
    }
}

void CFoldedKeySet::Grow()
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.resize(old.empty() ? 1024 : old.size() * 2);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old)
    {
        if (!slot.used)
            continue;
        size_t i = static_cast<size_t>(slot.hash) & mask;
        while (m_slots[i].used)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void CFoldedKeySet::Add(const char* key)
{
    // At most two thirds full, so that a probe ends soon.
    if ((m_used + 1) * 3 > m_slots.size() * 2)
        Grow();
    size_t length = 0;
    const ULONGLONG hash = HashFolded(key, length);
    Slot& slot = m_slots[Find(key, length, hash)];
    if (!slot.used)
    {
        slot.used = true;
        slot.hash = hash;
        slot.offset = m_text.size();
        slot.length = length;
        for (size_t i = 0; i < length; ++i)
            m_text += FoldChar(key[i]);
        ++m_used;
    }
    if (!slot.present)
    {
        slot.present = true;
        ++m_present;
    }
}

void CFoldedKeySet::Remove(const char* key)
{
    if (m_slots.empty())
        return;
    size_t length = 0;
    const ULONGLONG hash = HashFolded(key, length);
    Slot& slot = m_slots[Find(key, length, hash)];
    if (slot.used && slot.present)
    {
        slot.present = false;
        --m_present;
    }
}

bool CFoldedKeySet::Contains(const char* key) const
{
    if (m_slots.empty())
        return false;
    size_t length = 0;
    const ULONGLONG hash = HashFolded(key, length);
    const Slot& slot = m_slots[Find(key, length, hash)];
    return slot.used && slot.present;
}

namespace
{
// Reads the keys recorded in `form` into `keys`.
void ReadKeysOfForm(CSqlDB& db, const StoredForm& form, CFoldedKeySet& keys)
{
    CString sql;
    sql.Format("SELECT path FROM stored_form WHERE compress=%d AND encrypt=%d AND "
               "password_id=%s;",
               form.compress ? 1 : 0, form.encrypt ? 1 : 0,
               std::to_string(form.encrypt ? form.passwordId : 0).c_str());
    keys.Clear();
    for (CSqlQuery rows = db.Query(sql); !rows.IsEof(); rows.NextRow())
        keys.Add(rows.GetFieldText(0));
}
} // namespace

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

void CStoredForms::Record(const char* key, const StoredForm& form)
{
    FinishPreparing();
    if (m_loaded)
    {
        if (form == m_loadedForm)
            m_loadedKeys.Add(key);
        else
            m_loadedKeys.Remove(key);
    }
    CString sql;
    sql.Format("INSERT OR REPLACE INTO stored_form VALUES ('%s', %d, %d, %s);",
               static_cast<const char*>(SqlEscapeQuotes(key)), form.compress ? 1 : 0,
               form.encrypt ? 1 : 0, std::to_string(form.encrypt ? form.passwordId : 0).c_str());
    m_db.Execute(sql);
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
        if (FromHex(row.GetFieldText(0), salt) && rounds > 0 && !wanted.empty())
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

std::vector<LONGLONG> CStoredForms::PasswordsUnder(const char* key)
{
    // The key itself, and the keys that begin with it and a backslash: in
    // the column's order (without regard to case), those after "key\" and
    // before "key]", the character after the backslash. One range of the
    // key's index.
    const CString escaped = SqlEscapeQuotes(key);
    // An empty key: the whole destination.
    CString range("");
    if (!escaped.IsEmpty())
        range.Format(" AND (path='%s' OR (path>'%s\\' AND path<'%s]'))",
                     static_cast<const char*>(escaped), static_cast<const char*>(escaped),
                     static_cast<const char*>(escaped));
    const CString sql = CString("SELECT DISTINCT password_id FROM stored_form WHERE encrypt=1 AND "
                                "password_id<>0") +
                        range + ";";
    std::vector<LONGLONG> ids;
    CSqlQuery rows = m_db.Query(sql);
    for (; !rows.IsEof(); rows.NextRow())
        ids.push_back(_atoi64(rows.GetFieldText(0, "0")));
    return ids;
}

LONGLONG CStoredForms::FindCheck(const char* password)
{
    std::vector<LONGLONG> ids;
    {
        CSqlQuery rows = m_db.Query("SELECT password_id FROM password_check ORDER BY password_id;");
        for (; !rows.IsEof(); rows.NextRow())
            ids.push_back(_atoi64(rows.GetFieldText(0, "0")));
    }
    for (LONGLONG id : ids)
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
