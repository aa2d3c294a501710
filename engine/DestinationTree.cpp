#include "engine/DestinationTree.h"

#include "engine/OwnerStandIn.h"
#include "foundation/IoWatchdog.h"
#include "foundation/String.h"
#include "foundation/Sync.h"

#include <sddl.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <set>
#include <unordered_map>

namespace
{
std::atomic<CDestinationTree::RootProbe> g_rootProbe{nullptr};
std::atomic<CDestinationTree::LevelObserver> g_levelObserver{nullptr};

// The path or name in wide characters; empty (refused by every caller) when
// it is not valid in the ANSI code page.
std::wstring ToWide(const char* text)
{
    std::wstring wide;
    return AnsiToWide(text, wide) ? wide : std::wstring();
}

std::wstring Upper(std::wstring text)
{
    if (!text.empty())
        ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool SameText(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether `path` is `folder` or lies below it (both upper case, without
// trailing backslashes).
bool AtOrBelow(const std::wstring& path, const std::wstring& folder)
{
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == L'\\');
}


NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor,
                      CFile& file);

// Whether the folder's entry of that name, as its listing gives it, is a
// link (or is not a folder). False when the listing holds no such entry.
// The listing is a handle's of its own, the folder opened again (an empty
// name relative to its handle): a folder handle keeps the first name it
// was asked to list for good, on Windows as under Wine. A caller who may
// pass through the folder but not list it is not asked: the handle's own
// attributes have said it all on Windows.
bool ListedAsLink(HANDLE folder, const std::wstring& name, bool& link)
{
    CFile listing;
    const NTSTATUS opened =
        OpenRelative(folder, std::wstring(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_DIRECTORY_FILE, nullptr, listing);
    if (opened == static_cast<NTSTATUS>(0xC0000022L)) // STATUS_ACCESS_DENIED
    {
        link = false;
        return true;
    }
    if (opened < 0)
        return false;
    folder = listing.GetHandle();
    // FILE_DIRECTORY_INFORMATION: the fixed part, then the name.
    alignas(8) BYTE buffer[sizeof(ULONG) * 16 + sizeof(LARGE_INTEGER) * 8 + 1024];
    UNICODE_STRING mask;
    mask.Buffer = const_cast<wchar_t*>(name.c_str());
    mask.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    mask.MaximumLength = mask.Length;
    IO_STATUS_BLOCK status = {};
    CIoStep step;
    const NTSTATUS result = ::NtQueryDirectoryFile(
        folder, nullptr, nullptr, nullptr, &status, buffer, sizeof buffer,
        static_cast<FILE_INFORMATION_CLASS>(1), // FileDirectoryInformation
        TRUE, &mask, TRUE);
    if (result < 0 || step.IsCutOff())
        return false;
    // NextEntryOffset, FileIndex, four times, EndOfFile, AllocationSize,
    // FileAttributes, FileNameLength, FileName.
    struct Entry
    {
        ULONG next;
        ULONG index;
        LARGE_INTEGER times[4];
        LARGE_INTEGER size;
        LARGE_INTEGER allocated;
        ULONG attributes;
        ULONG nameLength;
        WCHAR name[1];
    };
    const Entry* entry = reinterpret_cast<const Entry*>(buffer);
    // A name with wildcards matches others: only the entry itself counts.
    const std::wstring listed(entry->name, entry->nameLength / sizeof(wchar_t));
    if (!SameText(listed, name))
        return false;
    link = (entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
           !(entry->attributes & FILE_ATTRIBUTE_DIRECTORY);
    return true;
}

NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor,
                      CFile& file)
{
    // An empty name opens the folder itself again.
    if (name.size() > 32767)
        return static_cast<NTSTATUS>(0xC0000033L); // STATUS_OBJECT_NAME_INVALID
    UNICODE_STRING unicode;
    unicode.Buffer = const_cast<wchar_t*>(name.c_str());
    unicode.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK status = {};
    HANDLE opened = nullptr;
    CIoStep step;
    const NTSTATUS result =
        ::NtCreateFile(&opened, access, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                       share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0)
    {
        ::SetLastError(::RtlNtStatusToDosError(result));
        return result;
    }
    file.Attach(opened);
    if (step.IsCutOff())
    {
        file.Close();
        ::SetLastError(ERROR_OPERATION_ABORTED);
        return static_cast<NTSTATUS>(0xC0000120L); // STATUS_CANCELLED
    }
    return result;
}

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr ULONG kFolderOptions = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;

// What the system says of a protected root that is there already.
bool ReadRootFacts(HANDLE root, PSID owner, CDestinationTree::RootFacts& facts)
{
    DWORD flags = 0;
    if (!::GetVolumeInformationByHandleW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return false;
    facts.persistentAcls = (flags & FILE_PERSISTENT_ACLS) != 0;
    if (!facts.persistentAcls)
        return true;
    // Read again when it changed between the reader's question for its size
    // and its read (ERROR_INSUFFICIENT_BUFFER): another request of the
    // same caller may be protecting the folder at that moment.
    CSecurityDescriptor held;
    bool read = false;
    for (int attempt = 0; attempt < 3 && !read; ++attempt)
        read = held.FromObject(root, SE_FILE_OBJECT,
                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    if (!read)
        return false;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL daclDefaulted = FALSE;
    if (!::GetSecurityDescriptorDacl(held.Get(), &present, &dacl, &daclDefaulted))
        return false;
    const OthersRights others = WeighDaclForOthers(present ? dacl : nullptr, owner);
    facts.othersHaveEntries = others.change || others.read;
    PSID rootOwner = nullptr;
    BOOL defaulted = FALSE;
    facts.ownerKnown = ::GetSecurityDescriptorOwner(held.Get(), &rootOwner, &defaulted) &&
                       rootOwner != nullptr;
    if (facts.ownerKnown)
        facts.ownerTrusted = IsTrustedOwner(rootOwner, owner, false);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    facts.protectedDacl = ::GetSecurityDescriptorControl(held.Get(), &control, &revision) &&
                          (control & SE_DACL_PROTECTED) != 0;
    return true;
}

std::string ToNarrow(const std::wstring& path)
{
    std::string narrow(path.size(), '?');
    ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), &narrow[0],
                          static_cast<int>(narrow.size()), nullptr, nullptr);
    return narrow;
}

void Observe(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor)
{
    const CDestinationTree::LevelObserver observer = g_levelObserver.load();
    if (observer == nullptr)
        return;
    char* sddl = nullptr;
    if (descriptor != nullptr)
        ::ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr);
    observer(ToNarrow(path).c_str(), sddl != nullptr ? sddl : "");
    if (sddl != nullptr)
        ::LocalFree(sddl);
}

// Whether `user` may trust the owner of an open file or folder (`path`
// names it, for Wine's stand-in): see IsTrustedOwner, an account this
// machine does not know trusted. A volume that keeps no owners (FAT) has
// none to weigh.
bool OwnerTrustedBy(HANDLE handle, const std::wstring& path, PSID user)
{
    std::vector<BYTE> standIn;
    if (StandInOwner(ToNarrow(path).c_str(), standIn))
        return IsTrustedOwner(standIn.data(), user, true);
    CSecurityDescriptor held;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (held.FromObject(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION) &&
        ::GetSecurityDescriptorOwner(held.Get(), &owner, &defaulted) && owner != nullptr)
        return IsTrustedOwner(owner, user, true);
    DWORD flags = 0;
    return ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                           0) &&
           (flags & FILE_PERSISTENT_ACLS) == 0;
}
} // namespace

CDestinationTree::CDestinationTree(const char* protectedRoot, PSID owner)
{
    m_protectedRoot = Upper(ToWide(protectedRoot ? protectedRoot : ""));
    while (!m_protectedRoot.empty() && m_protectedRoot.back() == L'\\')
        m_protectedRoot.pop_back();
    if (m_protectedRoot.empty() || owner == nullptr || !::IsValidSid(owner))
    {
        m_protectedRoot.clear();
        return;
    }
    const BYTE* sid = static_cast<const BYTE*>(owner);
    m_owner.assign(sid, sid + ::GetLengthSid(owner));
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(owner, &text))
    {
        m_protectedRoot.clear();
        return;
    }
    // The caller, SYSTEM and the Administrators, for the folder and what is
    // made in it; nothing inherited from above.
    const CString sddl = CString("D:P(A;OICI;FA;;;") + text + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    ::LocalFree(text);
    if (!m_descriptor.FromText(sddl))
        m_protectedRoot.clear();
}

CDestinationTree::~CDestinationTree() = default;

bool CDestinationTree::Serves(const char* protectedRoot, PSID owner) const
{
    std::wstring root = Upper(ToWide(protectedRoot ? protectedRoot : ""));
    while (!root.empty() && root.back() == L'\\')
        root.pop_back();
    if (root.empty() || owner == nullptr)
        return m_protectedRoot.empty() && root.empty();
    return root == m_protectedRoot && !m_owner.empty() &&
           ::EqualSid(const_cast<BYTE*>(m_owner.data()), owner);
}

PSECURITY_DESCRIPTOR CDestinationTree::FileDescriptorFor(const char* folder) const
{
    std::wstring path = Upper(ToWide(folder));
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return IsProtectedLevel(path) ? m_descriptor.Get() : nullptr;
}

void CDestinationTree::ProtectWhatIsMadeBelow(const char* folder)
{
    m_protectMadeFrom = Upper(ToWide(folder));
    while (!m_protectMadeFrom.empty() && m_protectMadeFrom.back() == L'\\')
        m_protectMadeFrom.pop_back();
    if (m_protectedRoot.empty())
        m_protectMadeFrom.clear();
}

bool CDestinationTree::ReadFactsOfLast(RootFacts& facts)
{
    if (m_levels.size() < 2)
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const Level& level = m_levels.back();
    CFile readable;
    LONGLONG index = 0;
    if (OpenRelative(m_levels[m_levels.size() - 2].handle.GetHandle(), level.name,
                     READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     kFolderOptions, nullptr, readable) < 0 ||
        !ReadFileIndex(readable.GetHandle(), index) || index != level.index)
    {
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    const RootProbe probe = g_rootProbe.load();
    PSID owner = m_owner.empty() ? nullptr : m_owner.data();
    return (probe != nullptr ? probe : ReadRootFacts)(readable.GetHandle(), owner, facts);
}

bool CDestinationTree::IsProtectedLevel(const std::wstring& upperPath) const
{
    return AtOrBelow(upperPath, m_protectedRoot);
}

void CDestinationTree::WeighOwnersFrom(const char* folder, PSID user)
{
    std::wstring from = Upper(ToWide(folder ? folder : ""));
    while (!from.empty() && from.back() == L'\\')
        from.pop_back();
    std::vector<BYTE> weigher;
    if (!from.empty() && user != nullptr && ::IsValidSid(user))
    {
        const BYTE* sid = static_cast<const BYTE*>(user);
        weigher.assign(sid, sid + ::GetLengthSid(user));
    }
    else
        from.clear();
    if (from == m_weighedFrom && weigher == m_weigher)
        return;
    // The levels held were opened unweighed, or for someone else.
    m_levels.clear();
    m_weighedFrom = from;
    m_weigher = std::move(weigher);
}

PSID CDestinationTree::WeigherOf(const std::wstring& upperPath) const
{
    if (!m_protectedRoot.empty() && upperPath != m_protectedRoot &&
        AtOrBelow(upperPath, m_protectedRoot))
        return const_cast<BYTE*>(m_owner.data());
    if (AtOrBelow(upperPath, m_weighedFrom))
        return const_cast<BYTE*>(m_weigher.data());
    return nullptr;
}

bool CDestinationTree::PassesOwnerOf(HANDLE handle, const std::wstring& upperPath)
{
    const PSID weigher = WeigherOf(upperPath);
    if (weigher == nullptr || OwnerTrustedBy(handle, upperPath, weigher))
        return true;
    m_refusal = Refusal::Owner;
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool CDestinationTree::PassesOwner(HANDLE file, const char* name)
{
    if (m_levels.empty())
        return true;
    return PassesOwnerOf(file, m_levels.back().path + L'\\' + Upper(ToWide(name)));
}

HANDLE CDestinationTree::OpenFolder(const char* folder, CFile* writable)
{
    m_refusal = Refusal::None;
    // Without trailing backslashes: the root is "X:", its levels "X:\A\B".
    std::wstring path = ToWide(folder);
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    // A drive letter's root: the service writes nowhere else.
    if (path.size() < 2 || path[1] != L':' || (path.size() > 2 && path[2] != L'\\') ||
        !((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
    {
        ::SetLastError(ERROR_BAD_PATHNAME);
        return nullptr;
    }
    const std::wstring upper = Upper(path);
    // The levels held that lead to the folder serve again; the others go.
    size_t kept = 0;
    while (kept < m_levels.size() && AtOrBelow(upper, m_levels[kept].path))
        ++kept;
    m_levels.resize(kept);
    if (m_levels.empty() && !OpenRoot(path.substr(0, 2)))
        return nullptr;

    size_t at = m_levels.back().path.size();
    while (at < path.size())
    {
        if (path[at] == L'\\')
            ++at;
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos)
            end = path.size();
        if (end == at)
        {
            ::SetLastError(ERROR_BAD_PATHNAME);
            return nullptr;
        }
        if (!OpenLevel(upper.substr(0, end), path.substr(at, end - at)))
            return nullptr;
        at = end;
    }
    if (writable != nullptr)
    {
        // The root's times are not the copy's to set.
        if (m_levels.size() < 2)
        {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        const Level& level = m_levels.back();
        LONGLONG index = 0;
        if (OpenRelative(m_levels[m_levels.size() - 2].handle.GetHandle(), level.name,
                         FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                         kFolderOptions, nullptr, *writable) < 0 ||
            !ReadFileIndex(writable->GetHandle(), index) || index != level.index)
        {
            writable->Close();
            ::SetLastError(ERROR_CANT_ACCESS_FILE);
            return nullptr;
        }
    }
    return m_levels.back().handle.GetHandle();
}

bool CDestinationTree::OpenRoot(const std::wstring& drive)
{
    Level level;
    level.path = Upper(drive);
    level.name = drive;
    const std::wstring root = drive + L"\\";
    CIoStep step;
    level.handle.Attach(::CreateFileW(root.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!level.handle.IsOpen() || step.IsCutOff() || !ReadFileIndex(level.handle.GetHandle(), level.index))
        return false;
    m_levels.push_back(std::move(level));
    return true;
}

bool CDestinationTree::OpenAsItself(const Level& parent, const std::wstring& name,
                                    ULONG disposition, PSECURITY_DESCRIPTOR descriptor,
                                    ACCESS_MASK extra, Level& level, long& status)
{
    // Shared for reading and writing, not for deletion: on Windows the
    // folder cannot be renamed away while it is held.
    const ACCESS_MASK access = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE | extra;
    level.lists = m_listsLevels;
    status = OpenRelative(parent.handle.GetHandle(), name,
                          access | (level.lists ? FILE_LIST_DIRECTORY : 0),
                          FILE_SHARE_READ | FILE_SHARE_WRITE, disposition, kFolderOptions,
                          descriptor, level.handle);
    if (level.lists && status == static_cast<NTSTATUS>(0xC0000022L)) // STATUS_ACCESS_DENIED
    {
        level.lists = false;
        status = OpenRelative(parent.handle.GetHandle(), name, access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, disposition, kFolderOptions,
                              descriptor, level.handle);
    }
    return status >= 0;
}

bool CDestinationTree::OpenLevel(const std::wstring& upperPath, const std::wstring& name)
{
    const Level& parent = m_levels.back();
    const bool isProtectedRoot = !m_protectedRoot.empty() && upperPath == m_protectedRoot;
    const bool isProtected = IsProtectedLevel(upperPath);
    const ACCESS_MASK extra =
        isProtectedRoot || WeigherOf(upperPath) != nullptr ? READ_CONTROL : 0;
    Level level;
    level.path = upperPath;
    level.name = name;
    bool made = false;
    long status = 0;
    OpenAsItself(parent, name, FILE_OPEN, nullptr, extra, level, status);
    if (status == kNameNotFound && !m_makesMissing)
    {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (status == kNameNotFound)
    {
        PSECURITY_DESCRIPTOR descriptor =
            isProtected || AtOrBelow(upperPath, m_protectMadeFrom) ? m_descriptor.Get() : nullptr;
        made = OpenAsItself(parent, name, FILE_CREATE, descriptor, extra, level, status);
        if (made)
            Observe(upperPath, descriptor);
        // Made by another request meanwhile: opened as any other.
        if (status == kNameCollision)
            OpenAsItself(parent, name, FILE_OPEN, nullptr, extra, level, status);
    }
    if (status < 0)
        return false;

    // A folder and no link, by its handle and by its parent's listing. The
    // listing is not asked again of a folder it cleared before that this
    // open reached once more (the same path, the same file system number):
    // under Wine a listing's first query reads the whole folder, a third of
    // a millisecond, once for every folder of every connection.
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    bool folder = ::GetFileInformationByHandleEx(level.handle.GetHandle(), FileAttributeTagInfo,
                                                 &tag, sizeof tag) &&
                  (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                  !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                  ReadFileIndex(level.handle.GetHandle(), level.index);
    if (folder && !WasListedAsFolder(upperPath, level.index))
    {
        // One listing of a path at a time: the workers of a run reach a new
        // folder together, each over its own connection, and under Wine 8
        // a listing holds the process's lock on relative opens, which every
        // other request's open then waits for. The others find it listed.
        static CKeyedTurns listings;
        CKeyedTurns::CTurn turn(listings, upperPath);
        if (!WasListedAsFolder(upperPath, level.index))
        {
            bool listedLink = false;
            folder = ListedAsLink(parent.handle.GetHandle(), name, listedLink) && !listedLink;
            if (folder)
                NoteListedAsFolder(upperPath, level.index);
        }
    }
    if (!folder)
    {
        m_refusal = Refusal::Link;
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    if (isProtectedRoot && !made && !CheckProtectedRoot(level))
        return false;
    // A level made here is the caller's own.
    if (!made && !isProtectedRoot && !PassesOwnerOf(level.handle.GetHandle(), upperPath))
        return false;
    m_levels.push_back(std::move(level));
    return true;
}

bool CDestinationTree::CheckProtectedRoot(Level& level)
{
    // One request at a time looks at and protects one root: the requests of
    // one run come over several connections at once, and a descriptor read
    // while another request writes it fails (ERROR_INSUFFICIENT_BUFFER).
    // Another root, another user's, does not wait for it: a descriptor
    // change held by one user's file (an oplock) holds his own root alone.
    static CKeyedTurns roots;
    CKeyedTurns::CTurn turn(roots, level.path);
    return CheckProtectedRootAlone(level);
}

namespace
{
// The folders whose parents' listings showed them as folders, not links,
// with their file system numbers: a later open of the same path that
// reaches the same folder (on Windows the handle has said it is no link
// already) needs no listing. A link put in the folder's place since is
// another object with another number, and is listed again. Forgotten
// whole when it grows past a bound.
constexpr size_t kListedFoldersBound = 4096;
SRWLOCK g_listedLock = SRWLOCK_INIT;

std::unordered_map<std::wstring, LONGLONG>& ListedFolders()
{
    static std::unordered_map<std::wstring, LONGLONG> folders;
    return folders;
}
} // namespace

bool CDestinationTree::WasListedAsFolder(const std::wstring& upperPath, LONGLONG index)
{
    ::AcquireSRWLockShared(&g_listedLock);
    const auto found = ListedFolders().find(upperPath);
    const bool listed = found != ListedFolders().end() && found->second == index;
    ::ReleaseSRWLockShared(&g_listedLock);
    return listed;
}

void CDestinationTree::NoteListedSubfolder(const std::wstring& name, LONGLONG fileId)
{
    if (!m_levels.empty() && fileId != 0)
        NoteListedAsFolder(m_levels.back().path + L'\\' + Upper(name), fileId);
}

void CDestinationTree::NoteListedAsFolder(const std::wstring& upperPath, LONGLONG index)
{
    ::AcquireSRWLockExclusive(&g_listedLock);
    if (ListedFolders().size() >= kListedFoldersBound)
        ListedFolders().clear();
    ListedFolders()[upperPath] = index;
    ::ReleaseSRWLockExclusive(&g_listedLock);
}

namespace
{
// The roots this process made protected (RootKey): not protected again by
// every connection. Wine 8 keeps no protection it is given (a folder's DACL
// is its Unix mode), so there every look finds the root unprotected; on
// Windows the look finds it done. Forgotten whole past a bound.
constexpr size_t kProtectedRootsBound = 1024;
SRWLOCK g_protectedLock = SRWLOCK_INIT;

std::set<std::wstring>& ProtectedRoots()
{
    static std::set<std::wstring> roots;
    return roots;
}

bool WasProtected(const std::wstring& key)
{
    ::AcquireSRWLockShared(&g_protectedLock);
    const bool done = ProtectedRoots().count(key) != 0;
    ::ReleaseSRWLockShared(&g_protectedLock);
    return done;
}

void NoteProtected(const std::wstring& key)
{
    ::AcquireSRWLockExclusive(&g_protectedLock);
    if (ProtectedRoots().size() >= kProtectedRootsBound)
        ProtectedRoots().clear();
    ProtectedRoots().insert(key);
    ::ReleaseSRWLockExclusive(&g_protectedLock);
}
} // namespace

std::wstring CDestinationTree::RootKey(const Level& level)
{
    return level.path + L"|" + std::to_wstring(level.index);
}

bool CDestinationTree::CheckProtectedRootAlone(Level& level)
{
    RootFacts facts;
    const RootProbe probe = g_rootProbe.load();
    PSID owner = m_owner.data();
    if (!(probe != nullptr ? probe : ReadRootFacts)(level.handle.GetHandle(), owner, facts))
    {
        m_refusal = Refusal::Owner;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!facts.persistentAcls)
        return true;
    if (!facts.ownerKnown || !facts.ownerTrusted)
    {
        m_refusal = Refusal::Owner;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if ((facts.protectedDacl && !facts.othersHaveEntries) || WasProtected(RootKey(level)))
        return true;
    m_refusal = Refusal::Unprotected;
    // Made the protected one, through a handle that may change it (the
    // level is not in the chain yet: its parent is the last); the system
    // carries the change into what is below.
    CFile writable;
    if (OpenRelative(m_levels.back().handle.GetHandle(), level.name,
                     READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, kFolderOptions, nullptr,
                     writable) < 0)
        return false;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!::GetSecurityDescriptorDacl(m_descriptor.Get(), &present, &dacl, &defaulted) || !present)
        return false;
    DWORD result = ERROR_SUCCESS;
    {
        // The system carries the change into everything below, which one
        // held file can stall: a step of the thread's deadlines.
        CIoStep step;
        result = ::SetSecurityInfo(writable.GetHandle(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr);
        if (step.IsCutOff())
            result = ERROR_OPERATION_ABORTED;
    }
    if (result != ERROR_SUCCESS)
    {
        ::SetLastError(result);
        return false;
    }
    m_refusal = Refusal::None;
    NoteProtected(RootKey(level));
    Observe(level.path, m_descriptor.Get());
    return true;
}

bool CDestinationTree::CreateNewFile(HANDLE folder, const char* name,
                                     PSECURITY_DESCRIPTOR descriptor, CFile& file,
                                     ACCESS_MASK extraAccess)
{
    return OpenRelative(folder, ToWide(name), GENERIC_WRITE | DELETE | SYNCHRONIZE | extraAccess,
                        0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, descriptor, file) >= 0;
}

bool CDestinationTree::MarkForDeletion(HANDLE file, bool remove)
{
    FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != FALSE;
}

bool CDestinationTree::OpenEntry(HANDLE folder, const char* name, ACCESS_MASK access,
                                 bool directory, CFile& file)
{
    return OpenRelative(folder, ToWide(name), access | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        FILE_OPEN_REPARSE_POINT |
                            (directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE),
                        nullptr, file) >= 0;
}

bool CDestinationTree::OpenFileEntry(HANDLE folder, const char* name, ACCESS_MASK access,
                                     CFile& file, bool& isFolder)
{
    const NTSTATUS opened = OpenRelative(folder, ToWide(name), access | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         FILE_OPEN, FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE,
                                         nullptr, file);
    isFolder = opened == static_cast<NTSTATUS>(0xC00000BAL); // STATUS_FILE_IS_A_DIRECTORY
    return opened >= 0;
}

bool CDestinationTree::RenameInto(HANDLE file, HANDLE folder, const char* name)
{
    const std::wstring wide = ToWide(name);
    if (wide.empty())
    {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The file system's own rename with the folder's handle as its root:
    // kernel32's FileRenameInfo takes no root under Wine 8 (it answers
    // ERROR_INVALID_PARAMETER), NtSetInformationFile does on both.
    const size_t nameBytes = wide.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, wide.c_str(), nameBytes + sizeof(wchar_t));
    IO_STATUS_BLOCK status = {};
    CIoStep step;
    const NTSTATUS result = ::NtSetInformationFile(
        file, &status, info, static_cast<ULONG>(buffer.size()),
        static_cast<FILE_INFORMATION_CLASS>(10)); // FileRenameInformation
    if (result < 0)
    {
        ::SetLastError(::RtlNtStatusToDosError(result));
        return false;
    }
    return true;
}

void CDestinationTree::SetRootProbe(RootProbe probe)
{
    g_rootProbe.store(probe);
}

void CDestinationTree::SetLevelObserver(LevelObserver observer)
{
    g_levelObserver.store(observer);
}

bool CDestinationTree::OpenListing(HANDLE folder, CFile& listing)
{
    return OpenRelative(folder, std::wstring(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        FILE_DIRECTORY_FILE, nullptr, listing) >= 0;
}

bool CDestinationTree::DeleteEntry(HANDLE folder, const char* name, bool directory,
                                   LONGLONG fileId)
{
    const std::wstring wide = ToWide(name);
    if (wide.empty())
    {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // Wine 8 follows a link whatever the open asks, and its handle then
    // says nothing of one: the folder's listing is asked first, and the
    // handle after (Windows opens the link itself and says so).
    bool listedLink = false;
    if (directory && (!ListedAsLink(folder, wide, listedLink) || listedLink))
    {
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    CFile entry;
    if (OpenRelative(folder, wide, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_OPEN_REPARSE_POINT |
                         (directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE),
                     nullptr, entry) < 0)
        return false;
    FILE_BASIC_INFO basic = {};
    LONGLONG index = 0;
    if (!::GetFileInformationByHandleEx(entry.GetHandle(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (fileId != 0 && (!ReadFileIndex(entry.GetHandle(), index) || index != fileId)))
    {
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)
    {
        FILE_BASIC_INFO writable = {};
        writable.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY) |
                                  FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(entry.GetHandle(), FileBasicInfo, &writable,
                                     sizeof writable);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    CIoStep step;
    if (!::SetFileInformationByHandle(entry.GetHandle(), FileDispositionInfo, &disposition,
                                      sizeof disposition) ||
        step.IsCutOff())
    {
        const DWORD error = step.IsCutOff() ? ERROR_OPERATION_ABORTED : ::GetLastError();
        if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileInformationByHandle(entry.GetHandle(), FileBasicInfo, &basic, sizeof basic);
        ::SetLastError(error);
        return false;
    }
    return true;
}

bool ReadFileIndex(HANDLE file, LONGLONG& index)
{
    IO_STATUS_BLOCK status = {};
    FILE_INTERNAL_INFORMATION internal = {};
    if (::NtQueryInformationFile(file, &status, &internal, sizeof internal,
                                 FileInternalInformation) < 0)
        return false;
    index = internal.IndexNumber.QuadPart;
    return true;
}
