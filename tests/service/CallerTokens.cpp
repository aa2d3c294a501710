/*
 * Builds the caller tokens the tests play: a duplicate of this process's token and its user, with
 * groups and privileges laid out by hand for each Caller kind. MakeCallerToken fills a
 * CCallerToken through MakeGroups and MakePrivileges. SetFileDacl and WriteSecretAndOpenFiles give
 * test files DACLs from SDDL text, so a played caller can be refused one file and served another.
 */
#include "tests/service/CallerTokens.h"

#include "foundation/Security.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstddef>

// Every caller is in Builtin Users; the administrator kinds and the backup operator add one group,
// whose attributes separate an enabled administrator from a deny-only or disabled one.
void MakeGroups(Caller caller, std::vector<BYTE>& groups)
{
    struct Entry
    {
        WELL_KNOWN_SID_TYPE sid;
        DWORD attributes;
    };
    std::vector<Entry> entries = {{WinBuiltinUsersSid, SE_GROUP_ENABLED | SE_GROUP_MANDATORY}};
    switch (caller)
    {
    case Caller::Administrator:
        entries.push_back({WinBuiltinAdministratorsSid, SE_GROUP_ENABLED | SE_GROUP_OWNER});
        break;
    case Caller::DenyOnlyAdministrator:
        entries.push_back({WinBuiltinAdministratorsSid, SE_GROUP_USE_FOR_DENY_ONLY});
        break;
    case Caller::DisabledAdministrator:
        entries.push_back({WinBuiltinAdministratorsSid, 0});
        break;
    case Caller::BackupOperator:
        entries.push_back({WinBuiltinBackupOperatorsSid, SE_GROUP_ENABLED});
        break;
    case Caller::User:
    case Caller::BackupPrivilege:
    case Caller::EnabledBackupPrivilege:
        break;
    }
    // One buffer: the TOKEN_GROUPS header and its array, then one SECURITY_MAX_SID_SIZE slot per
    // entry, e.g. two entries give two slots after the header. Each Sid points into this vector,
    // so it must not be resized afterwards.
    const size_t header =
        offsetof(TOKEN_GROUPS, Groups) + entries.size() * sizeof(SID_AND_ATTRIBUTES);
    groups.assign(header + entries.size() * SECURITY_MAX_SID_SIZE, 0);
    auto* list = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
    list->GroupCount = static_cast<DWORD>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        BYTE* sid = groups.data() + header + i * SECURITY_MAX_SID_SIZE;
        DWORD size = SECURITY_MAX_SID_SIZE;
        // A failed SID only fails the running test; the function still goes on.
        EXPECT_TRUE(CreateWellKnownSid(entries[i].sid, nullptr, sid, &size));
        list->Groups[i].Sid = sid;
        list->Groups[i].Attributes = entries[i].attributes;
    }
}

void MakePrivileges(Caller caller, std::vector<BYTE>& privileges)
{
    const bool backup =
        caller == Caller::BackupPrivilege || caller == Caller::EnabledBackupPrivilege;
    // SeChangeNotify is always first and enabled; the two backup kinds add SeBackup as a second
    // entry, enabled only for EnabledBackupPrivilege.
    const DWORD count = backup ? 2 : 1;
    privileges.assign(offsetof(TOKEN_PRIVILEGES, Privileges) + count * sizeof(LUID_AND_ATTRIBUTES),
                      0);
    auto* list = reinterpret_cast<TOKEN_PRIVILEGES*>(privileges.data());
    list->PrivilegeCount = count;
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, SE_CHANGE_NOTIFY_NAME, &list->Privileges[0].Luid));
    list->Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (backup)
    {
        EXPECT_TRUE(LookupPrivilegeValueA(nullptr, SE_BACKUP_NAME, &list->Privileges[1].Luid));
        list->Privileges[1].Attributes =
            caller == Caller::EnabledBackupPrivilege ? SE_PRIVILEGE_ENABLED : 0;
    }
}

bool MakeCallerToken(Caller who, CCallerToken& caller, DWORD integrityLevel)
{
    CAccessToken process;
    // Only TOKEN_QUERY is kept on the duplicate; a failure here returns before any group or
    // privilege is built.
    if (!process.OpenProcess(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE) ||
        !caller.token.Duplicate(process.Get(), TOKEN_QUERY))
        return false;
    MakeGroups(who, caller.groups);
    MakePrivileges(who, caller.privileges);
    // The user is this process's: the one Wine runs everything as.
    if (!ReadTokenInformation(process.Get(), TokenUser, caller.user))
        return false;
    caller.integrityLevel = integrityLevel;
    return true;
}

bool SetFileDacl(const char* path, const char* dacl)
{
    CSecurityDescriptor descriptor;
    // False when the SDDL text does not parse or the file's DACL cannot be set.
    return descriptor.FromText(dacl) &&
           SetFileSecurityA(path, DACL_SECURITY_INFORMATION, descriptor.Get());
}

bool WriteSecretAndOpenFiles(const char* secret, const char* open)
{
    // The secret file gets a protected DACL granting full access to SYSTEM alone; the && chain
    // stops at the first step that fails.
    return WriteTextFile(secret, "not for everyone") && WriteTextFile(open, "for everyone") &&
           SetFileDacl(secret, "D:P(A;;FA;;;SY)") && SetFileDacl(open, kEveryoneDacl);
}
