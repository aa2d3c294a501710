#include "engine/FileTimes.h"

namespace
{
// Only the attributes a program may set: the directory, compression,
// encryption, sparse and reparse bits describe the file system's own state of
// the source and are not copied.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives `path` the settable attributes of `data`. Most files already have
// them (a new file is "archive", like most sources), and a query costs far
// less than a change under Wine.
bool ApplyAttributes(const WIN32_FILE_ATTRIBUTE_DATA& data, const char* path)
{
    const DWORD wanted = SettableAttributes(data.dwFileAttributes);
    const DWORD present = ::GetFileAttributesA(path);
    if (present != INVALID_FILE_ATTRIBUTES && SettableAttributes(present) == wanted)
        return true;
    return ::SetFileAttributesA(path, wanted) != FALSE;
}

} // namespace

DWORD SettableAttributes(DWORD attributes)
{
    attributes &= kSettableAttributes;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool SetHandleTimesAndAttributes(HANDLE file, const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    const auto ticks = [](const FILETIME& time)
    {
        LARGE_INTEGER value;
        value.LowPart = time.dwLowDateTime;
        value.HighPart = static_cast<LONG>(time.dwHighDateTime);
        return value;
    };
    FILE_BASIC_INFO info = {};
    info.CreationTime = ticks(data.ftCreationTime);
    info.LastAccessTime = ticks(data.ftLastAccessTime);
    info.LastWriteTime = ticks(data.ftLastWriteTime);
    // ChangeTime 0: left to the file system.
    info.FileAttributes = SettableAttributes(data.dwFileAttributes);
    return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != FALSE;
}

bool CopyFileTimesAndAttributes(const char* source, const char* destination)
{
    // The attribute query needs no open handle, so a source that another
    // program holds open for writing still gives its times.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(source, GetFileExInfoStandard, &data))
        return false;
    return ApplyFileTimesAndAttributes(data, destination);
}

bool ApplyFileTimesAndAttributes(const WIN32_FILE_ATTRIBUTE_DATA& data, const char* destination)
{
    bool ok = false;
    // FILE_WRITE_ATTRIBUTES alone: a read-only destination can still take
    // its times. Backup semantics open folders as well as files.
    HANDLE out = ::CreateFileA(destination, FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (out != INVALID_HANDLE_VALUE)
    {
        ok = ::SetFileTime(out, &data.ftCreationTime, &data.ftLastAccessTime,
                           &data.ftLastWriteTime) != FALSE;
        ::CloseHandle(out);
    }
    if (!ApplyAttributes(data, destination))
        ok = false;
    return ok;
}

