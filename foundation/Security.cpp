#include "foundation/Security.h"

#include <sddl.h>

#include <cstring>

CSecurityDescriptor::~CSecurityDescriptor()
{
    if (m_descriptor != nullptr)
        ::LocalFree(m_descriptor);
}

bool CSecurityDescriptor::FromText(const char* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
    {
        const DWORD error = ::GetLastError();
        Attach(nullptr);
        ::SetLastError(error);
        return false;
    }
    Attach(descriptor);
    return true;
}

bool CSecurityDescriptor::FromObject(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION what)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result =
        ::GetSecurityInfo(object, type, what, nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (result != ERROR_SUCCESS)
    {
        Attach(nullptr);
        ::SetLastError(result);
        return false;
    }
    Attach(descriptor);
    return true;
}

SECURITY_ATTRIBUTES* CSecurityDescriptor::GetAttributes()
{
    if (m_descriptor == nullptr)
        return nullptr;
    m_attributes.nLength = sizeof(m_attributes);
    m_attributes.lpSecurityDescriptor = m_descriptor;
    m_attributes.bInheritHandle = FALSE;
    return &m_attributes;
}

void CSecurityDescriptor::Attach(PSECURITY_DESCRIPTOR descriptor)
{
    if (m_descriptor != nullptr && m_descriptor != descriptor)
        ::LocalFree(m_descriptor);
    m_descriptor = descriptor;
}

PSECURITY_DESCRIPTOR CSecurityDescriptor::Detach()
{
    PSECURITY_DESCRIPTOR descriptor = m_descriptor;
    m_descriptor = nullptr;
    return descriptor;
}

CAccessToken::~CAccessToken()
{
    Close();
}

bool CAccessToken::OpenThread(DWORD access)
{
    Close();
    HANDLE token = nullptr;
    if (!::OpenThreadToken(::GetCurrentThread(), access, TRUE, &token))
        return false;
    m_token = token;
    return true;
}

bool CAccessToken::OpenProcess(HANDLE process, DWORD access)
{
    Close();
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, access, &token))
        return false;
    m_token = token;
    return true;
}

bool CAccessToken::Duplicate(HANDLE token, DWORD access)
{
    HANDLE copy = nullptr;
    if (!::DuplicateTokenEx(token, access, nullptr, SecurityImpersonation, TokenImpersonation,
                            &copy))
    {
        const DWORD error = ::GetLastError();
        Close();
        ::SetLastError(error);
        return false;
    }
    Attach(copy);
    return true;
}

void CAccessToken::Close()
{
    if (m_token != nullptr)
        ::CloseHandle(m_token);
    m_token = nullptr;
}

void CAccessToken::Attach(HANDLE token)
{
    if (m_token != token)
        Close();
    m_token = token;
}

HANDLE CAccessToken::Detach()
{
    HANDLE token = m_token;
    m_token = nullptr;
    return token;
}

bool ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, std::vector<BYTE>& data)
{
    // Groups can change between the two calls (a token's groups do not, but
    // a default DACL may): asked again until it fits.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        DWORD size = 0;
        ::GetTokenInformation(token, what, nullptr, 0, &size);
        if (size == 0)
            return false;
        std::vector<BYTE> read(size);
        if (::GetTokenInformation(token, what, read.data(), size, &size))
        {
            data.swap(read);
            return true;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
    }
    return false;
}

bool HoldsEnabledGroup(const TOKEN_GROUPS& groups, PSID group)
{
    for (DWORD i = 0; i < groups.GroupCount; ++i)
    {
        const SID_AND_ATTRIBUTES& held = groups.Groups[i];
        if ((held.Attributes & SE_GROUP_ENABLED) != 0 &&
            (held.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0 && ::EqualSid(held.Sid, group))
            return true;
    }
    return false;
}

bool HoldsEnabledGroup(const TOKEN_GROUPS& groups, WELL_KNOWN_SID_TYPE group)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    return ::CreateWellKnownSid(group, nullptr, sid, &size) && HoldsEnabledGroup(groups, sid);
}

bool HoldsEnabledPrivilege(const TOKEN_PRIVILEGES& privileges, const char* name)
{
    LUID wanted;
    if (!::LookupPrivilegeValueA(nullptr, name, &wanted))
        return false;
    for (DWORD i = 0; i < privileges.PrivilegeCount; ++i)
    {
        const LUID_AND_ATTRIBUTES& held = privileges.Privileges[i];
        if (held.Luid.LowPart == wanted.LowPart && held.Luid.HighPart == wanted.HighPart)
            return (held.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    return false;
}

namespace
{
// The last sub-authority of a label's SID: its level.
bool LevelOfLabelSid(PSID sid, DWORD& level)
{
    if (sid == nullptr || !::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0)
        return false;
    level = *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u);
    return true;
}
} // namespace

bool ReadTokenIntegrityLevel(HANDLE token, DWORD& level)
{
    std::vector<BYTE> label;
    return ReadTokenInformation(token, TokenIntegrityLevel, label) &&
           LevelOfLabelSid(reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid,
                           level);
}

bool ReadMandatoryLabel(PSECURITY_DESCRIPTOR descriptor, DWORD& level, DWORD& policy)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL sacl = nullptr;
    if (descriptor == nullptr ||
        !::GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted) || !present ||
        sacl == nullptr)
        return false;
    for (DWORD i = 0; i < sacl->AceCount; ++i)
    {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(sacl, i, reinterpret_cast<void**>(&header)) ||
            header->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE ||
            (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* ace = reinterpret_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(header);
        DWORD found = 0;
        if (!LevelOfLabelSid(const_cast<DWORD*>(&ace->SidStart), found))
            return false;
        level = found;
        policy = ace->Mask;
        return true;
    }
    return false;
}

bool IsReadUpDenied(PSECURITY_DESCRIPTOR descriptor, DWORD callerLevel)
{
    DWORD level = 0;
    DWORD policy = 0;
    return ReadMandatoryLabel(descriptor, level, policy) && level > callerLevel &&
           (policy & SYSTEM_MANDATORY_LABEL_NO_READ_UP) != 0;
}

CThreadPrivileges::CThreadPrivileges(const char* const* names)
{
    CAccessToken process;
    CAccessToken copy;
    if (!process.OpenProcess(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY) ||
        !copy.Duplicate(process.Get(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY | TOKEN_IMPERSONATE))
        return;
    for (const char* const* name = names; *name != nullptr; ++name)
    {
        TOKEN_PRIVILEGES privilege = {};
        privilege.PrivilegeCount = 1;
        privilege.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!::LookupPrivilegeValueA(nullptr, *name, &privilege.Privileges[0].Luid))
            return;
        ::SetLastError(NO_ERROR);
        // ERROR_NOT_ALL_ASSIGNED: the process does not hold it.
        if (!::AdjustTokenPrivileges(copy.Get(), FALSE, &privilege, 0, nullptr, nullptr) ||
            ::GetLastError() != NO_ERROR)
            return;
    }
    m_active = ::SetThreadToken(nullptr, copy.Get()) != FALSE;
}

CThreadPrivileges::~CThreadPrivileges()
{
    // Should RevertToSelf fail, dropping the thread's token does the same.
    if (m_active && !::RevertToSelf())
        ::SetThreadToken(nullptr, nullptr);
}

CImpersonatedPrivilege::CImpersonatedPrivilege(const char* name)
{
    // Opened as the process (CAccessToken::OpenThread): the user need not be
    // allowed to open his own token. No token: the thread acts as no one.
    CAccessToken before;
    if (!before.OpenThread(TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE))
        return;
    // The copy at the level the user granted: a duplicate may not rise
    // above it.
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
    DWORD size = 0;
    if (!::GetTokenInformation(before.Get(), TokenImpersonationLevel, &level, sizeof level, &size))
        return;
    HANDLE copy = nullptr;
    if (!::DuplicateTokenEx(before.Get(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_ADJUST_PRIVILEGES,
                            nullptr, level, TokenImpersonation, &copy))
        return;
    CAccessToken enabled;
    enabled.Attach(copy);
    TOKEN_PRIVILEGES privilege = {};
    privilege.PrivilegeCount = 1;
    privilege.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueA(nullptr, name, &privilege.Privileges[0].Luid))
        return;
    ::SetLastError(NO_ERROR);
    // ERROR_NOT_ALL_ASSIGNED: the user does not hold it.
    if (!::AdjustTokenPrivileges(enabled.Get(), FALSE, &privilege, 0, nullptr, nullptr) ||
        ::GetLastError() != NO_ERROR)
        return;
    if (!::SetThreadToken(nullptr, enabled.Get()))
        return;
    // The thread holds the copy now; only the token to put back is kept.
    m_before.Attach(before.Detach());
    m_active = true;
}

CImpersonatedPrivilege::~CImpersonatedPrivilege()
{
    Restore();
}

bool CImpersonatedPrivilege::Restore()
{
    if (!m_active)
        return true;
    m_active = false;
    const bool back = ::SetThreadToken(nullptr, m_before.Get()) != FALSE;
    if (!back)
    {
        const DWORD error = ::GetLastError();
        ::SetThreadToken(nullptr, nullptr);
        ::SetLastError(error);
    }
    m_before.Close();
    return back;
}

bool IsAccessGranted(HANDLE token, PSECURITY_DESCRIPTOR descriptor, DWORD access,
                     const GENERIC_MAPPING& mapping)
{
    GENERIC_MAPPING map = mapping;
    ::MapGenericMask(&access, &map);
    // Room for the privileges a check may use (none are asked here).
    BYTE privileges[sizeof(PRIVILEGE_SET) + 4 * sizeof(LUID_AND_ATTRIBUTES)];
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!::AccessCheck(descriptor, token, access, &map,
                       reinterpret_cast<PRIVILEGE_SET*>(privileges), &privilegesSize, &granted,
                       &status))
        return false;
    return status && (granted & access) == access;
}

const GENERIC_MAPPING& FileGenericMapping()
{
    static const GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE,
                                            FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    return mapping;
}

bool IsTrustedOwner(PSID owner, PSID user, bool unknownTrusted)
{
    if (owner == nullptr || !::IsValidSid(owner))
        return false;
    if ((user != nullptr && ::EqualSid(owner, user)) ||
        ::IsWellKnownSid(owner, WinLocalSystemSid) ||
        ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid))
        return true;
    // NT SERVICE\TrustedInstaller, which owns the system's own folders.
    PSID installer = nullptr;
    if (::ConvertStringSidToSidA("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                 &installer))
    {
        const bool same = ::EqualSid(owner, installer) != FALSE;
        ::LocalFree(installer);
        if (same)
            return true;
    }
    if (!unknownTrusted)
        return false;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    return !::LookupAccountSidW(nullptr, owner, name, &nameLength, domain, &domainLength, &use) &&
           ::GetLastError() == ERROR_NONE_MAPPED;
}

bool ReadProcessUser(std::vector<BYTE>& sid)
{
    CAccessToken token;
    std::vector<BYTE> user;
    if (!token.OpenProcess(::GetCurrentProcess(), TOKEN_QUERY) ||
        !ReadTokenInformation(token.Get(), TokenUser, user) || user.size() < sizeof(TOKEN_USER))
        return false;
    const PSID read = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const DWORD length = ::GetLengthSid(read);
    sid.assign(static_cast<BYTE*>(read), static_cast<BYTE*>(read) + length);
    return true;
}

namespace
{
// The SID `offset` bytes into an entry, when it lies whole within the entry's
// own size and is well formed; null otherwise.
PSID SidWithinEntry(const ACE_HEADER* header, size_t offset)
{
    constexpr size_t kFixed = 8; // revision, count, identifier authority
    if (header->AceSize < offset + kFixed)
        return nullptr;
    BYTE* sid = reinterpret_cast<BYTE*>(const_cast<ACE_HEADER*>(header)) + offset;
    if (header->AceSize < offset + ::GetSidLengthRequired(sid[1]) || !::IsValidSid(sid))
        return nullptr;
    return sid;
}

enum class Grant
{
    Nothing,   // denies, audits, labels, or a kind no check knows
    ToSid,     // allows `sid` the mask
    ToAnyone,  // allows a mask to someone not weighed here
    Malformed, // an allow entry too short for what it says it holds
};

// What one entry, read within its own size, allows and to whom.
Grant ReadGrant(const ACE_HEADER* header, ACCESS_MASK& mask, PSID& sid)
{
    const BYTE* const bytes = reinterpret_cast<const BYTE*>(header);
    size_t sidOffset = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
    switch (header->AceType)
    {
    case ACCESS_ALLOWED_ACE_TYPE:
    // A condition cannot be weighed here: taken as met.
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        break;
    // The SID follows the object GUIDs that the flags say are there.
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    {
        DWORD flags = 0;
        if (header->AceSize < sidOffset + sizeof flags)
            return Grant::Malformed;
        std::memcpy(&flags, bytes + sidOffset, sizeof flags);
        sidOffset += sizeof flags;
        if (flags & ACE_OBJECT_TYPE_PRESENT)
            sidOffset += sizeof(GUID);
        if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
            sidOffset += sizeof(GUID);
        break;
    }
    // A server's SID and a client's: whom it grants depends on who serves
    // whom, which cannot be told here, so it counts as another's.
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        if (header->AceSize < sidOffset)
            return Grant::Malformed;
        std::memcpy(&mask, bytes + sizeof(ACE_HEADER), sizeof mask);
        return Grant::ToAnyone;
    default:
        return Grant::Nothing;
    }
    sid = SidWithinEntry(header, sidOffset);
    if (sid == nullptr)
        return Grant::Malformed;
    std::memcpy(&mask, bytes + sizeof(ACE_HEADER), sizeof mask);
    return Grant::ToSid;
}
} // namespace

OthersRights WeighDaclForOthers(PACL dacl, PSID user, bool unknownTrusted)
{
    constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
    constexpr ACCESS_MASK kReading = FILE_READ_DATA;
    const OthersRights everything{true, true};
    // A DACL read from an object, or from a file's bytes, is walked within
    // its own size: one that does not hold together is taken as granting
    // everything rather than read past its end.
    if (dacl == nullptr || dacl->AclSize < sizeof(ACL))
        return everything;
    const BYTE* const end = reinterpret_cast<const BYTE*>(dacl) + dacl->AclSize;
    const BYTE* at = reinterpret_cast<const BYTE*>(dacl) + sizeof(ACL);
    OthersRights rights;
    for (DWORD i = 0; i < dacl->AceCount; ++i)
    {
        const auto* header = reinterpret_cast<const ACE_HEADER*>(at);
        if (static_cast<size_t>(end - at) < sizeof(ACE_HEADER) ||
            header->AceSize < sizeof(ACE_HEADER) || header->AceSize > end - at)
            return everything;
        at += header->AceSize;
        // An entry that only passes to children counts for what they will
        // get (files made later in a folder take it); one that passes to
        // none grants nothing.
        if ((header->AceFlags & INHERIT_ONLY_ACE) &&
            !(header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)))
            continue;
        ACCESS_MASK mask = 0;
        PSID sid = nullptr;
        const Grant grant = ReadGrant(header, mask, sid);
        if (grant == Grant::Malformed)
            return everything;
        if (grant == Grant::Nothing)
            continue;
        // CREATOR OWNER (and the owner's rights, which a child keeps as they
        // are) grant a child's rights to whoever makes the child, which
        // takes the right to add files or folders here: held by anyone
        // weighed as another, that right counts as a change on its own, so
        // they are left out. CREATOR GROUP is not: it passes rights to the
        // creator's primary group ("Domain Users", "None"), others among
        // them, and counts as anyone else would.
        if (grant == Grant::ToSid && (::IsWellKnownSid(sid, WinCreatorOwnerRightsSid) ||
                                      ::IsWellKnownSid(sid, WinCreatorOwnerSid) ||
                                      IsTrustedOwner(sid, user, unknownTrusted)))
            continue;
        // Generic rights, common in entries for children, as a file's own.
        GENERIC_MAPPING mapping = FileGenericMapping();
        ::MapGenericMask(&mask, &mapping);
        rights.change = rights.change || (mask & kChanging) != 0;
        rights.read = rights.read || (mask & kReading) != 0;
    }
    return rights;
}
