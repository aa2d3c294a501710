#include "engine/FormsSetAside.h"

namespace
{
// SQLite's codes of a damaged file, of one that is no database, and of a
// statement that names what is not there (a table, a column).
constexpr int kCorrupt = 11;
constexpr int kNotADatabase = 26;
constexpr int kError = 1;
} // namespace

bool SetAsideDamaged(const CString& file, CString& newName)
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
            // A journal left beside it belongs to the old file: the new
            // record would take it for its own.
            ::MoveFileExA(file + "-journal", name + "-journal", 0);
            return true;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

bool IsDamageError(const CSqlException& e)
{
    return e.GetErrorCode() == kCorrupt || e.GetErrorCode() == kNotADatabase ||
           e.GetErrorCode() == kError;
}
