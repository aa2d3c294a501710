/*
 * Lists one folder level into WalkEntry records, either by a name pattern through the wide find
 * functions (ListEntries) or through a folder handle held by a CDestinationTree with
 * NtQueryDirectoryFile (ListHeldFolder). Both paths fill a ListingResult the same way, then pass
 * the new entries to the optional test hook, and finally move links out into result.links. Entries
 * are appended after whatever the caller's vector already holds, and `first` marks where this
 * listing's entries begin. WalkFiles flattens a ListEntries listing into paths and low size words.
 */
#include "engine/FileWalk.h"

#include "engine/DestinationTree.h"
#include "foundation/FileFind.h"
#include "foundation/IoWatchdog.h"

#include <winternl.h>

#include <cstring>
#include <string>
#include <vector>

CString WalkEntry::ItemPath() const
{
    // The length check keeps a lone backslash as it is; "C:\Data\" becomes "C:\Data".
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
// Atomic so a test may set it on any thread; each listing loads it once.
std::atomic<ListingHook> g_listingHook{nullptr};

void ListInto(const char* pattern, const std::atomic<LONG>& running,
              std::vector<WalkEntry>& entries, ListingResult& result)
{
    const char* slash = std::strrchr(pattern, '\\');
    // The folder part with its backslash is the prefix of every entry path: "C:\Data\*.*" gives
    // "C:\Data\"; a pattern without a backslash gives an empty prefix, so paths stay relative.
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
    // Whether any real entry came before a failure, which decides brokeOff.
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
        // For a reparse point the find data's dwReserved0 carries its tag; other entries keep tag
        // 0.
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            entry.reparseTag = data.dwReserved0;
        if (entry.IsFolder())
            entry.path += '\\';
        else
        {
            entry.sizeLow = data.nFileSizeLow;
            entry.sizeHigh = data.nFileSizeHigh;
            entry.lastWrite = data.ftLastWriteTime;
        }
        entries.push_back(entry);
    } while (running.load() != 0 && finder.FindNextFile());

    const DWORD error = finder.GetError();
    // No error means the loop left on the busy flag. ERROR_NO_MORE_FILES leaves `end` untouched,
    // so a fresh result stays Whole.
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

namespace
{
// FILE_ID_FULL_DIR_INFORMATION: the fixed part, then the name. EaSize holds
// a reparse point's tag.
struct FullEntry
{
    // Byte offset from this record to the next in the buffer; 0 on the last one.
    ULONG next;
    ULONG index;
    // Creation, last access, last write and change time, in that order; index 2 is read as the
    // last write.
    LARGE_INTEGER times[4];
    LARGE_INTEGER size;
    LARGE_INTEGER allocated;
    ULONG attributes;
    ULONG nameLength;
    ULONG eaSize;
    LARGE_INTEGER fileId;
    WCHAR name[1];
};
constexpr FILE_INFORMATION_CLASS kFileIdFullDirectoryInformation =
    static_cast<FILE_INFORMATION_CLASS>(38);
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);

void ListHeldInto(CDestinationTree& tree, const char* folder, const std::atomic<LONG>& running,
                  std::vector<WalkEntry>& entries, ListingResult& result)
{
    const HANDLE held = tree.OpenFolder(folder);
    if (held == nullptr)
    {
        const DWORD error = ::GetLastError();
        // A refusal for a link on the way counts before the error code: the folder is reported in
        // `links` with its trailing backslashes cut, though never below three characters, so "D:\"
        // stays whole.
        if (tree.LastRefusal() == CDestinationTree::Refusal::Link)
        {
            CString link(folder);
            while (link.GetLength() > 3 && link[link.GetLength() - 1] == '\\')
                link.Truncate(link.GetLength() - 1);
            result.links.push_back(link);
            result.end = ListingResult::Failed;
            result.error = ERROR_CANT_ACCESS_FILE;
        }
        else if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)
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
    CFile own;
    // When the tree's held handles cannot list, a separate listing handle is opened from the held
    // one and closed when `own` goes out of scope.
    if (!tree.HeldFolderLists() && !CDestinationTree::OpenListing(held, own))
    {
        result.end = ListingResult::Failed;
        result.error = ::GetLastError();
        return;
    }
    const HANDLE listing = own.IsOpen() ? own.GetHandle() : held;
    std::vector<BYTE> buffer(64 * 1024);
    bool read = false;
    // The first query restarts the scan; later ones continue it. The busy flag is checked before
    // each buffer.
    for (bool first = true; running.load() != 0; first = false)
    {
        IO_STATUS_BLOCK status = {};
        CIoStep step;
        const NTSTATUS queried = ::NtQueryDirectoryFile(
            listing, nullptr, nullptr, nullptr, &status, buffer.data(),
            static_cast<ULONG>(buffer.size()), kFileIdFullDirectoryInformation, FALSE, nullptr,
            first ? TRUE : FALSE);
        // No more files ends a complete listing with `end` left Whole; no such file on the first
        // query is an empty folder.
        if (queried == kNoMoreFiles || (first && queried == kNoSuchFile))
            return;
        // A watchdog cut-off counts as a failure even when the call itself returned success.
        if (queried < 0 || step.IsCutOff())
        {
            result.end = ListingResult::Failed;
            result.error = step.IsCutOff() ? ERROR_OPERATION_ABORTED
                                           : ::RtlNtStatusToDosError(queried);
            result.brokeOff = read;
            return;
        }
        // Records are chained by their `next` offsets inside the 64 KiB buffer. nameLength is in
        // bytes, hence the division by sizeof(wchar_t).
        for (size_t at = 0;;)
        {
            const auto* entry = reinterpret_cast<const FullEntry*>(buffer.data() + at);
            const std::wstring name(entry->name, entry->nameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
            {
                read = true;
                CString ansi;
                if (!WideToAnsiExact(name.c_str(), ansi))
                {
                    result.unnamed.push_back(CString(folder) + WideToAnsiReadable(name.c_str()));
                }
                else
                {
                    WalkEntry walked;
                    walked.path = CString(folder) + ansi;
                    walked.attributes = entry->attributes;
                    walked.fileId = entry->fileId.QuadPart;
                    if (walked.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                        walked.reparseTag = entry->eaSize;
                    if (walked.IsFolder())
                    {
                        walked.path += '\\';
                        // Only real subfolders are noted to the tree, with their file numbers;
                        // reparse folders are not.
                        if (!(walked.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                            tree.NoteListedSubfolder(name, walked.fileId);
                    }
                    else
                    {
                        // The 64-bit size and time are split into the two DWORDs that WalkEntry
                        // and FILETIME use.
                        walked.sizeLow = static_cast<DWORD>(entry->size.QuadPart);
                        walked.sizeHigh = static_cast<DWORD>(entry->size.QuadPart >> 32);
                        walked.lastWrite.dwLowDateTime =
                            static_cast<DWORD>(entry->times[2].QuadPart);
                        walked.lastWrite.dwHighDateTime =
                            static_cast<DWORD>(entry->times[2].QuadPart >> 32);
                    }
                    entries.push_back(walked);
                }
            }
            if (entry->next == 0)
                break;
            at += entry->next;
        }
    }
    // Reached only when the busy flag ended the loop.
    result.end = ListingResult::Stopped; // the busy flag ended it
}

// Links are named, never walked into.
void SetLinksApart(std::vector<WalkEntry>& entries, size_t first, ListingResult& listing)
{
    // Stable compaction of the entries from `first` on. With [a, L, b], L's path goes to links and
    // the entries become [a, b], so kept is first + 2.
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
} // namespace

void ListHeldFolder(CDestinationTree& tree, const char* folder, const std::atomic<LONG>& running,
                    std::vector<WalkEntry>& entries, ListingResult* result)
{
    ListingResult own;
    ListingResult& listing = result != nullptr ? *result : own;
    const size_t first = entries.size();
    ListHeldInto(tree, folder, running, entries, listing);
    if (const ListingHook hook = g_listingHook.load())
    {
        // The hook sees the same "folder\*.*" pattern form that ListEntries would pass for this
        // folder.
        const CString pattern = CString(folder) + "*.*";
        hook(pattern, entries, first, listing);
    }
    // Links are removed after the hook, so entries the hook adds are sorted out as well.
    SetLinksApart(entries, first, listing);
}

void SetListingHook(ListingHook hook)
{
    g_listingHook.store(hook);
}

void ListEntries(const char* pattern, const std::atomic<LONG>& running,
                 std::vector<WalkEntry>& entries, ListingResult* result)
{
    ListingResult own;
    // Without a result from the caller, a local one takes the outcome and is discarded.
    ListingResult& listing = result != nullptr ? *result : own;
    const size_t first = entries.size();
    ListInto(pattern, running, entries, listing);
    if (const ListingHook hook = g_listingHook.load())
        hook(pattern, entries, first, listing);
    SetLinksApart(entries, first, listing);
}

void WalkFiles(const char* pattern, const std::atomic<LONG>& running, CStringArray& paths,
               CArray<DWORD>& sizes)
{
    std::vector<WalkEntry> entries;
    ListEntries(pattern, running, entries);
    for (const WalkEntry& entry : entries)
    {
        paths.Add(entry.path);
        // Only the low 32 bits of each size are kept; a folder gives 0.
        sizes.Add(entry.sizeLow);
    }
}
