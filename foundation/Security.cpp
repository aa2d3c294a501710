#include "foundation/Security.h"

#include <sddl.h>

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

OthersRights WeighDaclForOthers(PACL dacl, PSID user, bool unknownTrusted)
{
    constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                                      GENERIC_WRITE | GENERIC_ALL;
    constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ;
    OthersRights rights;
    if (dacl == nullptr)
    {
        rights.change = true;
        rights.read = true;
        return rights;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i)
    {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header)) ||
            header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (::IsWellKnownSid(sid, WinCreatorOwnerRightsSid) ||
            IsTrustedOwner(sid, user, unknownTrusted))
            continue;
        rights.change = rights.change || (allowed->Mask & kChanging) != 0;
        rights.read = rights.read || (allowed->Mask & kReading) != 0;
    }
    return rights;
}
