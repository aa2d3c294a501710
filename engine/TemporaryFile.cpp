#include "engine/TemporaryFile.h"

#include "engine/DestinationTree.h"
#include "engine/FileTimes.h"
#include "engine/TransferEnds.h"
#include "foundation/IoWatchdog.h"
#include "foundation/Sync.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::atomic<DestinationRenameCheck> g_renameCheck{nullptr};

// The test seam before a rename through a tree, inside the rename's step.
bool RenameCheckPasses(HANDLE file)
{
    const DestinationRenameCheck check = g_renameCheck.load();
    if (check == nullptr)
        return true;
    CIoStep step;
    if (check(file) && !step.IsCutOff())
        return true;
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return false;
}

// Renames an open file, opened with DELETE access, to `path` (replacing a
// file there): the system's own move would open the file a second time,
// three calls into Wine's server on every store. False with the last error
// set.
bool RenameOpenFile(HANDLE file, const char* path)
{
    const int length = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0)
        return false;
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    ::MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
    const DWORD fullLength = ::GetFullPathNameW(wide.data(), 0, nullptr, nullptr);
    if (fullLength == 0)
        return false;
    std::vector<wchar_t> full(fullLength);
    if (::GetFullPathNameW(wide.data(), fullLength, full.data(), nullptr) == 0)
        return false;
    // The file system takes the name in its own form: "\??\C:\dir\f",
    // "\??\UNC\server\share\f".
    std::wstring target(L"\\??\\");
    const wchar_t* name = full.data();
    if (name[0] == L'\\' && name[1] == L'\\')
    {
        if (name[2] == L'?' || name[2] == L'.')
        {
            ::SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        target += L"UNC";
        name += 1;
    }
    target += name;
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, target.c_str(), nameBytes + sizeof(wchar_t));
    return ::SetFileInformationByHandle(file, FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size())) != FALSE;
}

// A path as the lock of its destination knows it: full, and in upper case
// as the file system compares names.
std::wstring DestinationKey(const char* path)
{
    const int length = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    ::MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
    std::wstring key(MAX_PATH, L'\0');
    DWORD full = ::GetFullPathNameW(wide.data(), static_cast<DWORD>(key.size()), &key[0], nullptr);
    if (full >= key.size())
    {
        key.resize(full);
        full = ::GetFullPathNameW(wide.data(), full, &key[0], nullptr);
    }
    if (full == 0 || full >= key.size())
        key.assign(wide.data());
    else
        key.resize(full);
    if (!key.empty())
        ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

// The turns of the destinations, while requests for them are under way.
CKeyedTurns g_destinations;

// The turn of one destination, for the life of the object: another thread
// putting a file in place of the same destination waits.
class CDestinationTurn
{
public:
    explicit CDestinationTurn(const char* destination)
        : m_turn(g_destinations, DestinationKey(destination))
    {
    }

private:
    CKeyedTurns::CTurn m_turn;
};

std::atomic<TemporaryFileFlush> g_temporaryFlush{nullptr};

// One step of the thread's deadlines, as every write is: a disk that stops
// answering ends the request rather than holding its pipe instance.
bool FlushTemporary(HANDLE file, const char* finalPath)
{
    CIoStep step;
    const TemporaryFileFlush flush = g_temporaryFlush.load();
    const bool flushed = flush != nullptr ? flush(file, finalPath) : ::FlushFileBuffers(file) != FALSE;
    if (step.IsCutOff())
    {
        ::SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    return flushed;
}

// Numbers the temporary files of this process; CREATE_NEW settles clashes
// with other processes.
std::atomic<unsigned> g_nextTemporary{::GetTickCount() ^ (::GetCurrentProcessId() << 16)};

} // namespace

bool CPendingFile::Begin(const char* finalPath, CFile& out)
{
    m_final = finalPath;
    m_tree = GetThreadDestinationTree();
    if (m_tree != nullptr)
        return BeginInTree(out);
    if (!CreateFolderPath(finalPath))
        return false;
    const CString folder = FolderPartOf(finalPath);
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        CString name;
        name.Format("%s~bw%08X.tmp", static_cast<const char*>(folder),
                    g_nextTemporary.fetch_add(1));
        const HANDLE file = ::CreateFileA(name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
        {
            m_temp = name;
            out.Attach(file);
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool CPendingFile::Commit(CFile& out)
{
    // On its disk before it is put in place: the cache row that will
    // trust this copy is committed through SQLite, which syncs, and a
    // copy still in the system's cache could be zeros or short after a
    // power loss, then skipped for ever by its unchanged stamp.
    if (m_durable && !FlushTemporary(out.GetHandle(), m_final))
    {
        const DWORD error = ::GetLastError();
        out.Close();
        ::SetLastError(error);
        return false;
    }
    if (m_tree != nullptr)
        return CommitInTree(out);
    // The rename and the look at a read-only file in the way belong
    // together: another request's rename between them would meet a
    // read-only file it did not expect.
    CDestinationTurn turn(m_final);
    if (m_stamp)
        SetHandleTimesAndAttributes(out.GetHandle(), *m_stamp);
    bool renamed = RenameOpenFile(out.GetHandle(), m_final);
    DWORD error = ::GetLastError();
    if (!renamed && error == ERROR_ACCESS_DENIED)
    {
        // A read-only file in the way (the earlier copy of a read-only
        // source) is replaced too; when the replacement fails it keeps
        // its attributes. Asked only now: a look by name before every
        // rename would cost each store a lookup of a name that is mostly
        // not there (Wine 8 then reads the whole folder).
        const DWORD old = ::GetFileAttributesA(m_final);
        if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
        {
            ::SetFileAttributesA(m_final, FILE_ATTRIBUTE_NORMAL);
            renamed = RenameOpenFile(out.GetHandle(), m_final);
            error = ::GetLastError();
            if (!renamed)
                ::SetFileAttributesA(m_final, old);
        }
    }
    out.Close();
    if (!renamed)
    {
        ::SetLastError(error);
        return false;
    }
    m_temp.Empty();
    return true;
}

void CPendingFile::Discard()
{
    if (m_tree != nullptr && m_lingers)
    {
        // Its mark could not be set: deleted through the folder by its
        // name, which the folder, the user's alone, still gives it.
        CDestinationTree::DeleteEntry(m_folder, m_tempInTree, false, 0);
        m_lingers = false;
    }
    if (m_temp.IsEmpty())
        return;
    ::SetFileAttributesA(m_temp, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(m_temp);
    m_temp.Empty();
}

bool CPendingFile::BeginInTree(CFile& out)
{
    const CString folder = FolderPartOf(m_final);
    m_name = m_final.Mid(folder.GetLength());
    m_folder = m_tree->OpenFolder(folder);
    if (m_folder == nullptr || m_name.IsEmpty())
        return false;
    PSECURITY_DESCRIPTOR descriptor = m_tree->FileDescriptorFor(folder);
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        CString name;
        name.Format("~bw%08X.tmp", g_nextTemporary.fetch_add(1));
        // A name that is there (one planted, a link among them) is never
        // opened: the next is tried.
        if (CDestinationTree::CreateNewFile(m_folder, name, descriptor, out))
        {
            m_tempInTree = name;
            m_lingers = !CDestinationTree::MarkForDeletion(out.GetHandle(), true);
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool CPendingFile::CommitInTree(CFile& out)
{
    CDestinationTurn turn(m_final);
    if (!m_lingers && !CDestinationTree::MarkForDeletion(out.GetHandle(), false))
        return false;
    // Unmarked from here on: deleted by its name when it is not put in place.
    m_lingers = true;
    if (m_stamp)
        SetHandleTimesAndAttributes(out.GetHandle(), *m_stamp);
    bool renamed = RenameCheckPasses(out.GetHandle()) &&
                   CDestinationTree::RenameInto(out.GetHandle(), m_folder, m_name);
    DWORD error = ::GetLastError();
    if (!renamed && error == ERROR_ACCESS_DENIED)
    {
        CFile old;
        FILE_BASIC_INFO basic;
        if (CDestinationTree::OpenEntry(m_folder, m_name,
                                        FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, false,
                                        old) &&
            ::GetFileInformationByHandleEx(old.GetHandle(), FileBasicInfo, &basic,
                                           sizeof basic) &&
            (basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
        {
            const DWORD attributes = basic.FileAttributes;
            basic = FILE_BASIC_INFO();
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            ::SetFileInformationByHandle(old.GetHandle(), FileBasicInfo, &basic, sizeof basic);
            renamed = CDestinationTree::RenameInto(out.GetHandle(), m_folder, m_name);
            error = ::GetLastError();
            if (!renamed)
            {
                basic.FileAttributes = attributes;
                ::SetFileInformationByHandle(old.GetHandle(), FileBasicInfo, &basic,
                                             sizeof basic);
            }
        }
    }
    if (!renamed)
    {
        // Deletable again (a read-only one cannot be marked), and gone
        // with its handle.
        FILE_BASIC_INFO normal = {};
        normal.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(out.GetHandle(), FileBasicInfo, &normal, sizeof normal);
        m_lingers = !CDestinationTree::MarkForDeletion(out.GetHandle(), true);
    }
    else
    {
        m_lingers = false; // it is the final file now
    }
    out.Close();
    ::SetLastError(error);
    return renamed;
}


void SetTemporaryFileFlush(TemporaryFileFlush flush)
{
    g_temporaryFlush.store(flush);
}

void SetDestinationRenameCheck(DestinationRenameCheck check)
{
    g_renameCheck.store(check);
}

void SetNextTemporaryNumber(unsigned number)
{
    g_nextTemporary.store(number);
}


bool IsTemporaryFileName(const char* name)
{
    if (_strnicmp(name, "~bw", 3) != 0)
        return false;
    const char* digits = name + 3;
    if (_strnicmp(digits, "dump", 4) == 0)
        digits += 4;
    for (int i = 0; i < 8; ++i)
        if (!isxdigit(static_cast<unsigned char>(digits[i])))
            return false;
    return _stricmp(digits + 8, ".tmp") == 0;
}
