#include "engine/FileWalk.h"

#include "foundation/FileFind.h"

#include <cstring>
#include <string>

CString WalkEntry::ItemPath() const
{
    const int length = path.GetLength();
    if (length >= 2 && path[length - 1] == '\\')
        return path.Left(length - 1);
    return path;
}

bool WalkEntry::IsLink() const
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Windows hands every reparse point's tag to a listing; Wine 8 hands
    // none (0), and its reparse points are Unix links.
    return reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag) ||
           reparseTag == static_cast<DWORD>(IO_REPARSE_TAG_APPEXECLINK);
}

namespace
{
std::atomic<ListingHook> g_listingHook{nullptr};

void ListInto(const char* pattern, const std::atomic<LONG>& running,
              std::vector<WalkEntry>& entries, ListingResult& result)
{
    const char* slash = std::strrchr(pattern, '\\');
    const CString root = slash != nullptr ? CString(pattern, static_cast<int>(slash - pattern) + 1)
                                          : CString("");
    std::wstring wide;
    if (!AnsiToWide(pattern, wide))
    {
        result.end = ListingResult::Failed;
        result.error = ERROR_INVALID_NAME;
        return;
    }
    // The system's functions (the A ones the rest of the run calls, and on
    // Windows these too) take no longer path.
    if (wide.size() >= MAX_PATH)
    {
        result.end = ListingResult::Failed;
        result.error = ERROR_FILENAME_EXCED_RANGE;
        return;
    }
    CWideFileFinder finder;
    if (!finder.FindFile(wide.c_str()))
    {
        const DWORD error = finder.GetError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        {
            result.end = ListingResult::Missing;
        }
        else
        {
            result.end = ListingResult::Failed;
            result.error = error;
        }
        return;
    }
    bool read = false;
    do
    {
        if (finder.IsDots())
            continue;
        read = true;
        const WIN32_FIND_DATAW& data = finder.GetFindData();
        CString name;
        if (!WideToAnsiExact(data.cFileName, name))
        {
            result.unnamed.push_back(root + WideToAnsiReadable(data.cFileName));
            continue;
        }
        WalkEntry entry;
        entry.path = root + name;
        entry.attributes = data.dwFileAttributes;
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            entry.reparseTag = data.dwReserved0;
        if (entry.IsFolder())
            entry.path += '\\';
        else
            entry.sizeLow = data.nFileSizeLow;
        entries.push_back(entry);
    } while (running.load() != 0 && finder.FindNextFile());

    const DWORD error = finder.GetError();
    if (error == 0)
    {
        result.end = ListingResult::Stopped; // the busy flag ended it
    }
    else if (error != ERROR_NO_MORE_FILES)
    {
        result.end = ListingResult::Failed;
        result.error = error;
        result.brokeOff = read;
    }
}
} // namespace

void SetListingHook(ListingHook hook)
{
    g_listingHook.store(hook);
}

void ListEntries(const char* pattern, const std::atomic<LONG>& running,
                 std::vector<WalkEntry>& entries, ListingResult* result)
{
    ListingResult own;
    ListingResult& listing = result != nullptr ? *result : own;
    const size_t first = entries.size();
    ListInto(pattern, running, entries, listing);
    if (const ListingHook hook = g_listingHook.load())
        hook(pattern, entries, first, listing);
    // Links are named, never walked into.
    size_t kept = first;
    for (size_t i = first; i < entries.size(); ++i)
    {
        if (entries[i].IsLink())
            listing.links.push_back(entries[i].ItemPath());
        else if (kept++ != i)
            entries[kept - 1] = std::move(entries[i]);
    }
    entries.resize(kept);
}

void WalkFiles(const char* pattern, const std::atomic<LONG>& running, CStringArray& paths,
               CArray<DWORD>& sizes)
{
    std::vector<WalkEntry> entries;
    ListEntries(pattern, running, entries);
    for (const WalkEntry& entry : entries)
    {
        paths.Add(entry.path);
        sizes.Add(entry.sizeLow);
    }
}
