#include "engine/BackupCache.h"

#include "engine/FormsSetAside.h"
#include "engine/SqlDB.h"
#include "foundation/Utility.h"

CString GetCacheFilePath(const char* destination)
{
    return CString(destination) + "Settings" + "\\Cache.prb";
}

bool CreateCacheIfMissing(const char* file)
{
    return CreateDatabaseIfMissing(
        file, {kCacheCreateTable, kCacheCreatePathIndex, kCacheCreateStampIndex});
}

namespace
{
// SQLite's codes of a file that is no database and of a damaged one.
constexpr int kNotADatabase = 26;
constexpr int kCorrupt = 11;
// Of a statement that names what is not there (a table, a column).
constexpr int kError = 1;

// Throws CSqlException (kCorrupt) when the cache is not whole, and what the
// library throws when it is not a database or lacks the stored format's
// table or columns.
void CheckCache(CSqlDB& cache)
{
    CSqlQuery check = cache.Query("PRAGMA quick_check;");
    const CString verdict = check.IsEof() ? CString("no answer") : CString(check.GetFieldText(0));
    check.Finalize();
    if (verdict != "ok")
        throw CSqlException(kCorrupt, verdict, false);
    cache.Query("SELECT id_backup_cache, path, attrib_val FROM backup_cache LIMIT 0;").Finalize();
}

// Renames the file beside itself with the date and time (and a count when
// that name is taken), with its journal files, through the held Settings
// folder when there is one (FormsSetAside.h); the new name. Throws
// CSqlException when it cannot be moved.
CString SetCacheAside(const char* file, HANDLE folder)
{
    // A journal left beside it belongs to the old file: a new cache would
    // take it for its own and play it back into itself; it goes along.
    CString aside;
    if (!SetAsideDamaged(file, aside, folder))
    {
        const DWORD error = ::GetLastError();
        CString reason;
        reason.FormatErrorMessage(error);
        throw CSqlException(CSQL_ERROR, CString("it cannot be set aside: ") + reason.Trim(), false);
    }
    return aside;
}
} // namespace

bool IsDamagedCacheError(const CSqlException& error)
{
    return error.GetErrorCode() == kNotADatabase || error.GetErrorCode() == kCorrupt;
}

RunCacheOpening OpenRunCache(CSqlDB& cache, const char* file, HANDLE settings)
{
    RunCacheOpening opening;
    opening.made = CreateCacheIfMissing(file);
    cache.Open(file);
    if (opening.made)
        return opening;
    try
    {
        CheckCache(cache);
        return opening;
    }
    catch (const CSqlException& e)
    {
        // A missing table or column reads as a plain error of the statement.
        if (!IsDamagedCacheError(e) && e.GetErrorCode() != kError)
            throw;
        opening.damage = e.GetErrorMessage();
    }
    cache.Close();
    opening.setAside = SetCacheAside(file, settings);
    CreateCacheIfMissing(file);
    cache.Open(file);
    return opening;
}

CString CachePathEscape(const char* path)
{
    CString key(path);
    StringReplace("#1#", "'", key, TRUE);
    StringReplace("#2#", ";", key, FALSE);
    StringReplace("#3#", "%", key, FALSE);
    StringReplace("#4#", "&", key, FALSE);
    StringReplace("#5#", "?", key, FALSE);
    return key;
}

bool CacheHoldsStamp(CSqlDB& cache, const char* key, const char* stamp)
{
    CCacheLookup lookup(cache);
    return lookup.Holds(key, stamp);
}

bool CCacheLookup::Holds(const char* key, const char* stamp)
{
    if (!stamp || !*stamp)
        return false;
    if (!m_compiled)
    {
        // Compiled and stepped once with the parameter unbound (NULL): no
        // row, and the statement is ready to run with a key.
        m_query.Attach(m_cache.Compile("SELECT attrib_val FROM backup_cache WHERE path=?;"));
        m_compiled = true;
    }
    m_query.RunWith(key);
    // Read to the end, so that the statement holds nothing of the database
    // between lookups.
    bool holds = false;
    for (; !m_query.IsEof(); m_query.NextRow())
        holds = holds || CString(m_query.GetFieldText(0)) == stamp;
    return holds;
}

void ForgetCachedPath(CSqlDB& cache, const char* key)
{
    CString sql;
    sql.Format("DELETE FROM backup_cache WHERE path='%s';", key);
    cache.Execute(sql);
}

void RecordCachedStamp(CSqlDB& cache, const char* key, const char* stamp)
{
    // The stamp comes from the service's reply: its apostrophes, if it ever
    // had any, are doubled so that the stored value is the text itself.
    CString sql;
    sql.Format("INSERT INTO backup_cache VALUES (NULL, '%s', '%s');", key,
               (const char*)SqlEscapeQuotes(stamp));
    cache.Execute(sql);
}
