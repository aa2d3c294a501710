#include "engine/FormsSetAside.h"

#include "engine/DestinationTree.h"
#include "foundation/File.h"

namespace
{
// SQLite's codes of a damaged file, of one that is no database, and of a
// statement that names what is not there (a table, a column).
constexpr int kCorrupt = 11;
constexpr int kNotADatabase = 26;
constexpr int kError = 1;

constexpr int kMostAttempts = 100;
constexpr const char* kJournals[] = {"-journal", "-wal", "-shm"};

// The name of the `attempt`-th try (from 1) beside `name`.
CString AsideName(const char* name, const char* tag, const SYSTEMTIME& now, int attempt)
{
    CString aside;
    aside.Format("%s.%s-%04d%02d%02d-%02d%02d%02d", name, tag, now.wYear, now.wMonth, now.wDay,
                 now.wHour, now.wMinute, now.wSecond);
    if (attempt > 1)
        aside.Format("%s-%d", static_cast<const char*>(CString(aside)), attempt);
    return aside;
}

// Renames the entry `name` of a held folder to `newName` there; false, the
// last error set, when it cannot be opened or renamed.
bool RenameInFolder(HANDLE folder, const char* name, const char* newName)
{
    CFile moving;
    return CDestinationTree::OpenEntry(folder, name, DELETE | FILE_READ_ATTRIBUTES, false,
                                       moving) &&
           CDestinationTree::RenameInto(moving.GetHandle(), folder, newName);
}

bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
} // namespace

bool SetAsideInFolder(HANDLE folder, const char* name, const char* tag, CString& newName)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt)
    {
        const CString aside = AsideName(name, tag, now, attempt);
        // RenameInto replaces what has the new name: a name in use is
        // passed over.
        CFile taken;
        if (CDestinationTree::OpenEntry(folder, aside, FILE_READ_ATTRIBUTES, false, taken))
            continue;
        if (!RenameInFolder(folder, name, aside))
            return false;
        newName = aside;
        return true;
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return false;
}

bool SetAsideDamaged(const CString& file, CString& newName, HANDLE folder)
{
    CString aside;
    if (folder != nullptr)
    {
        const int slash = file.ReverseFind('\\');
        const CString name = file.Mid(slash + 1);
        CString inFolder;
        if (!SetAsideInFolder(folder, name, "damaged", inFolder))
            return false;
        aside = file.Left(slash + 1) + inFolder;
        for (const char* suffix : kJournals)
        {
            if (!RenameInFolder(folder, name + suffix, inFolder + suffix) &&
                !IsMissing(::GetLastError()))
                return false;
        }
        newName = aside;
        return true;
    }
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    for (int attempt = 1;; ++attempt)
    {
        aside = AsideName(file, "damaged", now, attempt);
        if (::MoveFileExA(file, aside, 0))
            break;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) ||
            attempt == kMostAttempts)
            return false;
    }
    for (const char* suffix : kJournals)
    {
        if (!::MoveFileExA(file + suffix, aside + suffix, 0) && !IsMissing(::GetLastError()))
            return false;
    }
    newName = aside;
    return true;
}

bool IsDamageError(const CSqlException& e)
{
    return e.GetErrorCode() == kCorrupt || e.GetErrorCode() == kNotADatabase ||
           e.GetErrorCode() == kError;
}
