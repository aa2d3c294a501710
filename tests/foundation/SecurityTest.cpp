#include "foundation/Security.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

static_assert(!std::is_copy_constructible_v<CSecurityDescriptor>, "one owner");
static_assert(!std::is_copy_constructible_v<CAccessToken>, "one owner");

namespace
{
// This process's token (under Wine: the elevated administrator every
// process is).
bool OpenOwnToken(CAccessToken& token)
{
    return token.OpenProcess(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE);
}

std::string UserSidText(HANDLE token)
{
    std::vector<BYTE> user;
    char* text = nullptr;
    if (!ReadTokenInformation(token, TokenUser, user) ||
        !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text))
        return "";
    std::string sid = text;
    LocalFree(text);
    return sid;
}

const TOKEN_GROUPS& Groups(const std::vector<BYTE>& data)
{
    return *reinterpret_cast<const TOKEN_GROUPS*>(data.data());
}

// The attributes the Administrators have in a group list, 0xFFFFFFFF when
// absent.
DWORD AdministratorsAttributes(const TOKEN_GROUPS& groups)
{
    for (DWORD i = 0; i < groups.GroupCount; ++i)
        if (IsWellKnownSid(groups.Groups[i].Sid, WinBuiltinAdministratorsSid))
            return groups.Groups[i].Attributes;
    return 0xFFFFFFFF;
}
} // namespace

// A group counts only enabled: the Administrators kept for denial only (the
// filtered token of an administrator under UAC who has not elevated) grant
// nothing.
TEST(SecurityTest, OnlyEnabledGroupsCount)
{
    CAccessToken own;
    ASSERT_TRUE(OpenOwnToken(own));
    std::vector<BYTE> groups;
    ASSERT_TRUE(ReadTokenInformation(own.Get(), TokenGroups, groups));
    EXPECT_TRUE(AdministratorsAttributes(Groups(groups)) & SE_GROUP_ENABLED);
    EXPECT_TRUE(HoldsEnabledGroup(Groups(groups), WinBuiltinAdministratorsSid));
    EXPECT_FALSE(HoldsEnabledGroup(Groups(groups), WinBuiltinBackupOperatorsSid));

    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    SID_AND_ATTRIBUTES disabled = {administrators, 0};
    HANDLE filtered = nullptr;
    ASSERT_TRUE(
        CreateRestrictedToken(own.Get(), 0, 1, &disabled, 0, nullptr, 0, nullptr, &filtered));
    CAccessToken filteredToken;
    filteredToken.Attach(filtered);
    std::vector<BYTE> filteredGroups;
    ASSERT_TRUE(ReadTokenInformation(filteredToken.Get(), TokenGroups, filteredGroups));
    const DWORD attributes = AdministratorsAttributes(Groups(filteredGroups));
    ASSERT_NE(attributes, 0xFFFFFFFF);
    EXPECT_TRUE(attributes & SE_GROUP_USE_FOR_DENY_ONLY);
    EXPECT_FALSE(HoldsEnabledGroup(Groups(filteredGroups), WinBuiltinAdministratorsSid));

    std::vector<BYTE> list(offsetof(TOKEN_GROUPS, Groups) + sizeof(SID_AND_ATTRIBUTES));
    auto* one = reinterpret_cast<TOKEN_GROUPS*>(list.data());
    one->GroupCount = 1;
    one->Groups[0] = {administrators, SE_GROUP_MANDATORY};
    EXPECT_FALSE(HoldsEnabledGroup(*one, WinBuiltinAdministratorsSid));
    one->Groups[0].Attributes = SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY;
    EXPECT_FALSE(HoldsEnabledGroup(*one, WinBuiltinAdministratorsSid));
    one->Groups[0].Attributes = SE_GROUP_ENABLED;
    EXPECT_TRUE(HoldsEnabledGroup(*one, administrators));
}

// The system's own check really weighs the descriptor under Wine too: a
// user granted only the listing of a file may not read it.
TEST(SecurityTest, TheAccessCheckWeighsADescriptorAgainstAToken)
{
    CAccessToken own;
    ASSERT_TRUE(OpenOwnToken(own));
    const std::string user = UserSidText(own.Get());
    ASSERT_FALSE(user.empty());
    CAccessToken token;
    ASSERT_TRUE(token.Duplicate(own.Get(), TOKEN_QUERY));
    const std::string header = "O:" + user + "G:" + user + "D:";
    const struct
    {
        std::string dacl;
        bool reads;
    } cases[] = {
        {"(A;;0x100080;;;" + user + ")", false}, // attributes and synchronize: a listing
        {"(A;;FR;;;" + user + ")", true},
        {"(A;;GR;;;WD)", true}, // generic read, mapped to the file's own rights
        {"(D;;FR;;;" + user + ")(A;;FA;;;WD)", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dacl);
        CSecurityDescriptor descriptor;
        ASSERT_TRUE(descriptor.FromText((header + c.dacl).c_str()));
        EXPECT_EQ(
            IsAccessGranted(token.Get(), descriptor.Get(), FILE_READ_DATA, FileGenericMapping()),
            c.reads);
    }
    // A primary token is no subject for the check: not granted.
    CSecurityDescriptor open;
    ASSERT_TRUE(open.FromText((header + "(A;;FA;;;WD)").c_str()));
    EXPECT_TRUE(IsAccessGranted(token.Get(), open.Get(), FILE_READ_DATA, FileGenericMapping()));
    EXPECT_FALSE(IsAccessGranted(own.Get(), open.Get(), FILE_READ_DATA, FileGenericMapping()));
}

// A privilege is enabled only in a copy of the token of a user the thread
// acts as (the service's store tests see it enabled for his open alone): a
// thread that acts as no one gets nothing, and the process's token, Wine's
// holding the backup privilege not enabled, stays so.
TEST(SecurityTest, AThreadActingAsNoOneGetsNoImpersonatedPrivilege)
{
    CImpersonatedPrivilege backup(SE_BACKUP_NAME);
    EXPECT_FALSE(backup.IsActive());
    EXPECT_TRUE(backup.Restore());
    CAccessToken token;
    EXPECT_FALSE(token.OpenThread(TOKEN_QUERY));
    std::vector<BYTE> privileges;
    ASSERT_TRUE(OpenOwnToken(token) &&
                ReadTokenInformation(token.Get(), TokenPrivileges, privileges));
    EXPECT_FALSE(HoldsEnabledPrivilege(*reinterpret_cast<TOKEN_PRIVILEGES*>(privileges.data()),
                                       SE_BACKUP_NAME));
}

namespace
{
std::vector<BYTE> Sid(const char* text)
{
    PSID sid = nullptr;
    std::vector<BYTE> bytes;
    if (ConvertStringSidToSidA(text, &sid))
    {
        bytes.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
        LocalFree(sid);
    }
    return bytes;
}
} // namespace

// An owner no account of this machine answers for (a disk from another
// machine) is trusted only where the caller says so; another user known
// here never is, and neither counts as "others" in a DACL unless he is.
TEST(SecurityTest, AnAccountThisMachineDoesNotKnowIsTrustedOnlyWhenAsked)
{
    std::vector<BYTE> user = Sid("S-1-5-21-1004336348-1177238915-682003330-1001");
    std::vector<BYTE> unknown = Sid("S-1-5-21-3623811015-3361044348-30300820-1013");
    std::vector<BYTE> known = Sid("S-1-5-7"); // ANONYMOUS LOGON: known, and no user of ours
    std::vector<BYTE> system = Sid("S-1-5-18");
    ASSERT_FALSE(unknown.empty());
    EXPECT_TRUE(IsTrustedOwner(system.data(), user.data(), false));
    EXPECT_TRUE(IsTrustedOwner(user.data(), user.data(), false));
    EXPECT_FALSE(IsTrustedOwner(unknown.data(), user.data(), false));
    EXPECT_TRUE(IsTrustedOwner(unknown.data(), user.data(), true));
    EXPECT_FALSE(IsTrustedOwner(known.data(), user.data(), true));

    CSecurityDescriptor granted;
    ASSERT_TRUE(
        granted.FromText("D:P(A;;FA;;;SY)(A;;FA;;;S-1-5-21-3623811015-3361044348-30300820-1013)"));
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorDacl(granted.Get(), &present, &dacl, &defaulted));
    EXPECT_TRUE(WeighDaclForOthers(dacl, user.data()).change);
    EXPECT_FALSE(WeighDaclForOthers(dacl, user.data(), true).change);
    CSecurityDescriptor anonymous;
    ASSERT_TRUE(anonymous.FromText("D:P(A;;FR;;;AN)"));
    ASSERT_TRUE(GetSecurityDescriptorDacl(anonymous.Get(), &present, &dacl, &defaulted));
    EXPECT_TRUE(WeighDaclForOthers(dacl, user.data(), true).read);
}

namespace
{
const char kOther[] = "S-1-5-21-1-2-3-1001";
const char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

// One entry byte by byte: Wine 8's SDDL parser refuses conditional ("XA")
// and object ("OA") entries. `middle` goes between the mask and the SID
// (an object entry's flags and GUIDs), `tail` after it (a condition).
std::vector<BYTE> Entry(BYTE type, BYTE flags, ACCESS_MASK mask, const std::vector<BYTE>& sid,
                        const std::vector<BYTE>& middle = {}, size_t tail = 0)
{
    std::vector<BYTE> entry(sizeof(ACE_HEADER) + sizeof mask);
    entry.insert(entry.end(), middle.begin(), middle.end());
    entry.insert(entry.end(), sid.begin(), sid.end());
    entry.resize(entry.size() + tail, 0x61);
    ACE_HEADER header = {type, flags, static_cast<WORD>(entry.size())};
    std::memcpy(entry.data(), &header, sizeof header);
    std::memcpy(entry.data() + sizeof header, &mask, sizeof mask);
    return entry;
}

// An object entry's flags and the GUIDs they say follow.
std::vector<BYTE> ObjectPart(DWORD flags)
{
    std::vector<BYTE> part(sizeof flags);
    std::memcpy(part.data(), &flags, sizeof flags);
    const size_t guids = ((flags & ACE_OBJECT_TYPE_PRESENT) ? 1 : 0) +
                         ((flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) ? 1 : 0);
    part.resize(part.size() + guids * sizeof(GUID), 0xAB);
    return part;
}

std::vector<BYTE> Dacl(const std::vector<std::vector<BYTE>>& entries)
{
    std::vector<BYTE> acl(sizeof(ACL));
    for (const auto& entry : entries)
        acl.insert(acl.end(), entry.begin(), entry.end());
    ACL header = {ACL_REVISION_DS, 0, static_cast<WORD>(acl.size()),
                  static_cast<WORD>(entries.size()), 0};
    std::memcpy(acl.data(), &header, sizeof header);
    return acl;
}

std::string Weighed(PACL dacl)
{
    std::vector<BYTE> user = Sid(kUser);
    const OthersRights rights = WeighDaclForOthers(dacl, user.data());
    return std::string(rights.change ? "change" : "") + (rights.read ? "read" : "");
}
} // namespace

// Every entry that can grant another user something counts: those only
// for children (what files made later take), generic rights as a file's
// own, conditions as met, object entries with their SID after the GUIDs.
// CREATOR OWNER is left out, CREATOR GROUP is not; the user stays alone.
TEST(SecurityTest, EveryEntryThatCanGrantOthersCounts)
{
    const std::string other = kOther;
    const struct
    {
        std::string dacl;
        const char* weighed;
    } texts[] = {
        {"(A;OICI;FA;;;" + std::string(kUser) + ")", ""},
        {"(A;OICIIO;FA;;;" + other + ")", "changeread"},
        {"(A;OICIIO;GR;;;" + other + ")", "read"},
        {"(A;CIIO;GW;;;" + other + ")", "change"},
        {"(A;IO;FA;;;" + other + ")", ""}, // passes to no child
        {"(A;OICIIO;GA;;;CO)", ""},
        {"(A;OICIIO;GA;;;CG)", "changeread"},
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.dacl);
        CSecurityDescriptor descriptor;
        ASSERT_TRUE(descriptor.FromText(("D:P" + t.dacl).c_str()));
        PACL dacl = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted));
        EXPECT_EQ(Weighed(dacl), t.weighed);
    }

    const std::vector<BYTE> user = Sid(kUser);
    const std::vector<BYTE> them = Sid(kOther);
    const DWORD bothGuids = ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT;
    const struct
    {
        const char* what;
        std::vector<BYTE> entry;
        const char* weighed;
    } built[] = {
        {"conditional", Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS, them, {}, 8),
         "changeread"},
        {"conditional, the user's",
         Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS, user, {}, 8), ""},
        {"object, no GUIDs",
         Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_ALL_ACCESS, them, ObjectPart(0)),
         "changeread"},
        {"object, two GUIDs",
         Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_GENERIC_READ, them, ObjectPart(bothGuids)),
         "read"},
        {"object, two GUIDs, the user's",
         Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_ALL_ACCESS, user, ObjectPart(bothGuids)),
         ""},
        {"conditional object, for children",
         Entry(ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE,
               GENERIC_WRITE, them, ObjectPart(ACE_OBJECT_TYPE_PRESENT), 8),
         "change"},
        {"compound, naming the user",
         Entry(ACCESS_ALLOWED_COMPOUND_ACE_TYPE, 0, FILE_GENERIC_READ, user), "read"},
    };
    for (const auto& b : built)
    {
        SCOPED_TRACE(b.what);
        std::vector<BYTE> dacl = Dacl({b.entry});
        EXPECT_EQ(Weighed(reinterpret_cast<PACL>(dacl.data())), b.weighed);
    }
}

// A DACL that does not hold together is read no further than its size and
// taken as granting everything: an entry past the list's end, an allow
// entry whose SID claims more than the entry holds (granting nothing that
// counts, were it read on).
TEST(SecurityTest, ADaclThatDoesNotHoldTogetherGrantsEverything)
{
    const std::vector<BYTE> user = Sid(kUser);
    std::vector<BYTE> past = Dacl({Entry(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, user)});
    reinterpret_cast<ACL*>(past.data())->AceCount = 2;
    EXPECT_EQ(Weighed(reinterpret_cast<PACL>(past.data())), "changeread");
    std::vector<BYTE> shortSid = user;
    shortSid.resize(12);
    std::vector<BYTE> cut =
        Dacl({Entry(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_READ_ATTRIBUTES, shortSid)});
    EXPECT_EQ(Weighed(reinterpret_cast<PACL>(cut.data())), "changeread");
}
