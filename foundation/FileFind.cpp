/*
 * Runs one directory search per object, in an ANSI form and a wide form. Both forms keep the
 * handle, the current-entry flag, the error code and the find data in step through shared
 * templates: Started after the first find, Stepped for each next one, Ended on close. The ANSI
 * finder also keeps the pattern's folder prefix as a root that GetFilePath puts before the name.
 * Failures become false results with a code in m_dwError instead of exceptions, and strings are
 * built under TryAllocate so that running out of memory is a false result too.
 */
#include "foundation/FileFind.h"

#include "foundation/Exception.h"

#include <cstring>
#include <cwchar>

namespace
{
// The text after a last backslash of cFileName, or the whole name when it has none.
const char* EntryName(const WIN32_FIND_DATAA& data)
{
    const char* slash = std::strrchr(data.cFileName, '\\');
    return slash != nullptr ? slash + 1 : data.cFileName;
}

// The steps both searches share, on a search's handle, its current-entry
// flag, its code and its entry.
//
// After the first find: the search is `search` (invalid when it found
// nothing, the system's code then kept and the entry zeroed).
template <class Data>
bool Started(HANDLE search, HANDLE& own, Data& data, BOOL& found, DWORD& error)
{
    // The handle is stored even when invalid, so a later Stepped reports ERROR_INVALID_HANDLE
    // instead of calling the system; `found` stays FALSE, as the preceding Close left it.
    own = search;
    if (search == INVALID_HANDLE_VALUE)
    {
        error = GetLastError();
        std::memset(&data, 0, sizeof(data));
        return false;
    }
    found = TRUE;
    error = 0;
    return true;
}

// The next entry through `next` (FindNextFileA or FindNextFileW).
template <class Data, class Next>
bool Stepped(Next next, HANDLE search, Data& data, BOOL& found, DWORD& error)
{
    // A search that never started or was detached: no system call is made.
    if (search == INVALID_HANDLE_VALUE)
    {
        found = FALSE;
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (!next(search, &data))
    {
        // At the end of the list the code is ERROR_NO_MORE_FILES; with `found` FALSE the accessors
        // report no entry.
        found = FALSE;
        error = GetLastError();
        return false;
    }
    found = TRUE;
    error = 0;
    return true;
}

template <class Data> void Ended(HANDLE& search, Data& data, BOOL& found, DWORD& error)
{
    // Every field is reset afterwards, so a second Close, or the destructor after Close, closes
    // nothing twice.
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    search = INVALID_HANDLE_VALUE;
    found = FALSE;
    error = 0;
    std::memset(&data, 0, sizeof(data));
}
} // namespace

CFileFinder::CFileFinder()
{
    std::memset(&m_data, 0, sizeof(m_data));
}

CFileFinder::~CFileFinder()
{
    if (m_hSearch != INVALID_HANDLE_VALUE)
        FindClose(m_hSearch);
}

bool CFileFinder::FindFile(const char* pattern)
{
    Close();
    if (pattern == nullptr)
    {
        m_dwError = ERROR_INVALID_PARAMETER;
        return false;
    }
    const char* slash = std::strrchr(pattern, '\\');
    // For "C:\\Temp\\*.txt" the root becomes "C:\\Temp\\"; a pattern without a backslash keeps the
    // empty root that Close left. A failed allocation ends the call before any search starts.
    if (slash != nullptr &&
        !TryAllocate([&] { m_root = CString(pattern, static_cast<int>(slash - pattern) + 1); }))
    {
        m_dwError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }

    return Started(FindFirstFileA(pattern, &m_data), m_hSearch, m_data, m_found, m_dwError);
}

bool CFileFinder::FindNextFile()
{
    return Stepped(::FindNextFileA, m_hSearch, m_data, m_found, m_dwError);
}

bool CFileFinder::GetFileName(CString& name) const
{
    return TryAllocate(
        [&]
        {
            // Built in a local first, then assigned to the caller's string.
            CString text(m_found ? EntryName(m_data) : "");
            name = text;
        });
}

bool CFileFinder::GetFilePath(CString& path) const
{
    return TryAllocate(
        [&]
        {
            CString text = m_root + (m_found ? EntryName(m_data) : "");
            path = text;
        });
}

bool CFileFinder::IsDots() const
{
    // True with no current entry, so a loop that skips dots also skips an entry that is not there.
    if (!m_found)
        return true;
    const char* name = EntryName(m_data);
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void CFileFinder::Close()
{
    Ended(m_hSearch, m_data, m_found, m_dwError);
    m_root = CString(); // no unsharing copy: nothing to allocate here
}

void CFileFinder::Attach(HANDLE search)
{
    Close();
    m_hSearch = search;
}

HANDLE CFileFinder::Detach()
{
    HANDLE search = m_hSearch;
    m_hSearch = INVALID_HANDLE_VALUE;
    // Data and error are kept, but with `found` cleared they are no longer reported as an entry.
    m_found = FALSE;
    return search;
}

CWideFileFinder::CWideFileFinder()
{
    std::memset(&m_data, 0, sizeof(m_data));
}

CWideFileFinder::~CWideFileFinder()
{
    if (m_hSearch != INVALID_HANDLE_VALUE)
        FindClose(m_hSearch);
}

bool CWideFileFinder::FindFile(const wchar_t* pattern)
{
    Close();
    if (pattern == nullptr)
    {
        m_dwError = ERROR_INVALID_PARAMETER;
        return false;
    }
    return Started(FindFirstFileW(pattern, &m_data), m_hSearch, m_data, m_found, m_dwError);
}

bool CWideFileFinder::FindNextFile()
{
    return Stepped(::FindNextFileW, m_hSearch, m_data, m_found, m_dwError);
}

bool CWideFileFinder::IsDots() const
{
    if (!m_found)
        return true;
    // The wide name is compared as it stands, without looking for a backslash in it.
    return std::wcscmp(m_data.cFileName, L".") == 0 || std::wcscmp(m_data.cFileName, L"..") == 0;
}

void CWideFileFinder::Close()
{
    Ended(m_hSearch, m_data, m_found, m_dwError);
}

void CWideFileFinder::Attach(HANDLE search)
{
    Close();
    m_hSearch = search;
}

HANDLE CWideFileFinder::Detach()
{
    HANDLE search = m_hSearch;
    m_hSearch = INVALID_HANDLE_VALUE;
    m_found = FALSE;
    return search;
}
