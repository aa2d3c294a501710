#include "engine/TransferEnds.h"

#include "engine/DestinationTree.h"
#include "engine/FileSystem.h"
#include "engine/FileTimes.h"
#include "foundation/Exception.h"
#include "foundation/IoWatchdog.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
std::atomic<SourceReadCheck> g_sourceReadCheck{nullptr};
std::atomic<SourceOpener> g_sourceOpener{nullptr};
thread_local ITransferWatch* t_transferWatch = nullptr;
thread_local CDestinationTree* t_destinationTree = nullptr;


bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}
} // namespace

CString FolderPartOf(const char* path)
{
    int end = -1;
    for (int i = 0; path[i]; ++i)
        if (IsSeparator(path[i]))
            end = i;
    return end < 0 ? CString("") : CString(path, end + 1);
}

void NoteTransferMoved(DWORD bytes)
{
    if (t_transferWatch != nullptr && !t_transferWatch->Moved(bytes))
        throw CFileException(ERROR_CANCELLED);
}

void WriteTransferBytes(CFile& file, const void* buffer, DWORD count)
{
    {
        // Bounded where the thread bounds its I/O (a destination that stops
        // answering ends the request).
        CIoStep step;
        if (file.Write(buffer, count) != count || step.IsCutOff())
            throw CFileException(step.IsCutOff() ? ERROR_OPERATION_ABORTED : ERROR_WRITE_FAULT);
    }
    NoteTransferMoved(count);
}

void SetSourceReadCheck(SourceReadCheck check)
{
    g_sourceReadCheck.store(check);
}

void SetSourceOpener(SourceOpener opener)
{
    g_sourceOpener.store(opener);
}

DWORD ReadSourceFull(CFile& file, char* buffer, DWORD size)
{
    CIoStep step;
    const SourceReadCheck check = g_sourceReadCheck.load();
    if (check != nullptr && !check(file.GetHandle()))
        throw CFileException(step.IsCutOff() ? ERROR_OPERATION_ABORTED : ERROR_READ_FAULT);
    const DWORD n = ReadFull(file, buffer, size);
    // A read cancelled between two calls of ReadFull may have ended well.
    if (step.IsCutOff())
        throw CFileException(ERROR_OPERATION_ABORTED);
    NoteTransferMoved(n);
    return n;
}

ITransferWatch* GetThreadTransferWatch()
{
    return t_transferWatch;
}

CDestinationTree* GetThreadDestinationTree()
{
    return t_destinationTree;
}

CDestinationScope::CDestinationScope(CDestinationTree& tree) : m_outer(t_destinationTree)
{
    t_destinationTree = &tree;
}

CDestinationScope::~CDestinationScope()
{
    t_destinationTree = m_outer;
}

CTransferWatchScope::CTransferWatchScope(ITransferWatch& watch) : m_outer(t_transferWatch)
{
    t_transferWatch = &watch;
}

CTransferWatchScope::~CTransferWatchScope()
{
    t_transferWatch = m_outer;
}

bool IsDevicePath(const char* path)
{
    char full[MAX_PATH];
    const DWORD length = ::GetFullPathNameA(path, sizeof full, full, nullptr);
    // A device's full name is short; a longer result is a path.
    return length > 4 && length < sizeof full && std::strncmp(full, "\\\\.\\", 4) == 0;
}

bool CreateFolderPath(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    const CString folder = FolderPartOf(path);
    const int length = folder.GetLength();
    // Most stores go into a folder that is there already: one query instead
    // of one per level (each a round trip to the server under Wine, and a
    // stored path is deep).
    if (length > 0)
    {
        const DWORD attributes = ::GetFileAttributesA(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
    }

    // The root is never created: "X:", "\\server\share", or nothing for a
    // path relative to the current folder or to the current drive's root.
    CString prefix("");
    int at = 0;
    bool rooted = false;
    if (length >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1]))
    {
        int end = 2;
        while (end < length && !IsSeparator(folder[end]))
            ++end; // the server
        ++end;
        while (end < length && !IsSeparator(folder[end]))
            ++end; // the share
        prefix = folder.Left(std::min(end, length));
        at = end;
        rooted = true;
    }
    else if (length >= 2 && folder[1] == ':')
    {
        prefix = folder.Left(2);
        at = 2;
        rooted = true;
    }
    else if (length >= 1 && IsSeparator(folder[0]))
    {
        rooted = true;
    }

    while (at < length)
    {
        while (at < length && IsSeparator(folder[at]))
            ++at;
        int end = at;
        while (end < length && !IsSeparator(folder[end]))
            ++end;
        if (end == at)
            break;
        if (rooted || !prefix.IsEmpty())
            prefix += '\\';
        prefix += folder.Mid(at, end - at);
        at = end;

        DWORD attributes = ::GetFileAttributesA(prefix);
        if (attributes != INVALID_FILE_ATTRIBUTES)
        {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return false;
            continue;
        }
        if (::CreateDirectoryA(prefix, nullptr))
            continue;
        // Another thread or process may have made it in the meantime.
        attributes = ::GetFileAttributesA(prefix);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
    }
    return true;
}

bool MakeFolderCopy(const char* destination, const WIN32_FILE_ATTRIBUTE_DATA* info)
{
    if (t_destinationTree != nullptr)
    {
        // Walked and made through the tree; its times through a handle of
        // its own that may set them, the same folder.
        CFile writable;
        if (t_destinationTree->OpenFolder(destination, &writable) == nullptr)
            return false;
        if (info)
            SetHandleTimesAndAttributes(writable.GetHandle(), *info);
        return true;
    }
    CString folder(destination);
    if (folder.IsEmpty() || !IsSeparator(folder[folder.GetLength() - 1]))
        folder += '\\';
    if (!CreateFolderPath(folder))
        return false;
    if (info)
        ApplyFileTimesAndAttributes(*info, destination);
    return true;
}

bool CTransferSource::Open(const char* path)
{
    // "C:\dir\COM1" opens the serial port, whatever C:\dir is.
    if (IsDevicePath(path))
        return false;
    CIoStep step;
    constexpr DWORD kAccess = GENERIC_READ;
    constexpr DWORD kShare = FILE_SHARE_READ;
    constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT |
                             SECURITY_IDENTIFICATION | FILE_FLAG_SEQUENTIAL_SCAN;
    const SourceOpener opener = g_sourceOpener.load();
    CFile opened;
    opened.Attach(opener != nullptr
                      ? opener(path, kAccess, kShare, kFlags)
                      : ::CreateFileA(path, kAccess, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr));
    if (!opened.IsOpen() || step.IsCutOff())
        return false;
    return Take(opened, false);
}

bool CTransferSource::OpenThrough(CDestinationTree& tree, const char* path)
{
    if (IsDevicePath(path))
        return false;
    const CString folder = FolderPartOf(path);
    const CString name = CString(path).Mid(folder.GetLength());
    const HANDLE held = name.IsEmpty() ? nullptr : tree.OpenFolder(folder);
    if (held == nullptr)
        return false;
    // Most stored entries are files: opened as one first, a folder answers
    // that it is one without being opened.
    CFile opened;
    bool isFolder = false;
    if (CDestinationTree::OpenFileEntry(held, name, GENERIC_READ, opened, isFolder))
        return tree.PassesOwner(opened.GetHandle(), name) && Take(opened, true);
    if (!isFolder)
        return false;
    // A stored folder: walked into as any level (a link there is refused),
    // its attributes read through its parent; never read.
    return tree.OpenFolder(path) != nullptr &&
           CDestinationTree::OpenEntry(held, name, FILE_READ_ATTRIBUTES, true, opened) &&
           Take(opened, false);
}

bool CTransferSource::Take(CFile& opened, bool refuseLink)
{
    if (::GetFileType(opened.GetHandle()) != FILE_TYPE_DISK)
        return false;
    FileDevice device;
    const bool onNetwork = !ReadFileDevice(opened.GetHandle(), device) || IsRemoteDevice(device);
    // The basic and the standard records (the size, with the allocation)
    // rather than GetFileInformationByHandle: under Wine 8 that also asks
    // the mount manager (another process) for the volume's serial number,
    // about 0.3 ms on every store against a few microseconds for these two.
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard = {};
    if (!::GetFileInformationByHandleEx(opened.GetHandle(), FileBasicInfo, &basic, sizeof basic))
        return false;
    // The entry itself, never what a link of that name leads to (Windows
    // opens the link and says so; Wine 8 opens its target and shows no
    // link to a file at all).
    if (refuseLink && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    {
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    const bool folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder && !::GetFileInformationByHandleEx(opened.GetHandle(), FileStandardInfo, &standard,
                                                   sizeof standard))
        return false;
    const LARGE_INTEGER size = standard.EndOfFile;
    const auto fileTime = [](const LARGE_INTEGER& time)
    {
        FILETIME converted;
        converted.dwLowDateTime = time.LowPart;
        converted.dwHighDateTime = static_cast<DWORD>(time.HighPart);
        return converted;
    };
    WIN32_FILE_ATTRIBUTE_DATA info;
    info.dwFileAttributes = basic.FileAttributes;
    info.ftCreationTime = fileTime(basic.CreationTime);
    info.ftLastAccessTime = fileTime(basic.LastAccessTime);
    info.ftLastWriteTime = fileTime(basic.LastWriteTime);
    info.nFileSizeHigh = static_cast<DWORD>(size.HighPart);
    info.nFileSizeLow = size.LowPart;
    m_file.Attach(opened.Detach());
    m_info = info;
    m_allocated = static_cast<ULONGLONG>(standard.AllocationSize.QuadPart);
    m_onNetwork = onNetwork;
    return true;
}

