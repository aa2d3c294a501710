/*
 * Tests CRegistryKey and ReadRegistryBytes against a scratch key under HKEY_CURRENT_USER that the
 * fixture names for each test and deletes afterwards. Keys are opened with Create, Open or their
 * WithoutLinks forms, values are written and read through the typed helpers, and results are
 * checked both through the wrapper and through raw RegQueryValueExA calls on the key object. Most
 * checks pin the exact error code returned and that a failing call leaves its outputs as they
 * were.
 */
#include "foundation/Registry.h"
#include "tests/support/RegistryLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

// A key object cannot be copied, so the build fails if a copy constructor appears.
static_assert(!std::is_copy_constructible_v<CRegistryKey>);

namespace
{
// A fresh key under HKCU\Software\BrindlewoxTests for one test, removed with
// its subkeys afterwards.
class RegistryTest : public ::testing::Test
{
protected:
    // The process id and tick count keep this key's name apart from the keys of other runs.
    void SetUp() override
    {
        m_path.Format("Software\\BrindlewoxTests\\reg-%lu-%lu", GetCurrentProcessId(),
                      GetTickCount());
    }
    void TearDown() override
    {
        // RegDeleteTreeA removes the test key together with every subkey it gained.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path);
        // Fails while another test's key is still there, as it should.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\BrindlewoxTests");
    }

    // A path relative to HKEY_CURRENT_USER, set afresh in each SetUp.
    CString m_path;
};
} // namespace

TEST_F(RegistryTest, CreateWriteReadAndDeleteValues)
{
    CRegistryKey key;
    DWORD disposition = 0;
    // The full form of Create reports through disposition whether the key was made or already
    // there; a fresh path must give REG_CREATED_NEW_KEY.
    ASSERT_EQ(
        key.Create(HKEY_CURRENT_USER, m_path, nullptr, 0, KEY_ALL_ACCESS, nullptr, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_TRUE(key.IsOpen());

    EXPECT_EQ(key.SetDwordValue(0xDEADBEEF, "SheduleHour"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetStringValue("C:\\Backup", "Directory"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetStringValue("", "Empty"), ERROR_SUCCESS);
    // The key is closed and reopened, so the reads below go through a new handle.
    EXPECT_EQ(key.Close(), ERROR_SUCCESS);
    EXPECT_FALSE(key.IsOpen());

    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, m_path, KEY_ALL_ACCESS), ERROR_SUCCESS);
    DWORD number = 0;
    EXPECT_EQ(key.QueryDwordValue("SheduleHour", &number), ERROR_SUCCESS);
    EXPECT_EQ(number, 0xDEADBEEFu);

    // The value is read under its type as stored: REG_DWORD, and REG_SZ with
    // its terminator (an empty text is one byte).
    DWORD type = 0;
    DWORD size = 0;
    // With a null data pointer the call only reports the type and the byte count.
    ASSERT_EQ(RegQueryValueExA(key, "SheduleHour", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(RegQueryValueExA(key, "Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 1u);

    char text[260];
    size = sizeof(text);
    // After success, size counts the terminator: "C:\Backup" has 9 characters, giving 10.
    EXPECT_EQ(key.QueryValue("Directory", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "C:\\Backup");
    EXPECT_EQ(size, 10u);
    size = 0;
    // A null buffer yields the needed size of 10 with ERROR_SUCCESS, not ERROR_MORE_DATA.
    EXPECT_EQ(key.QueryValue("Directory", nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);

    EXPECT_EQ(key.DeleteValue("Directory"), ERROR_SUCCESS);
    // Deleting a value that is already gone reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(key.DeleteValue("Directory"), ERROR_FILE_NOT_FOUND);
    size = sizeof(text);
    EXPECT_EQ(key.QueryValue("Directory", text, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, FailedQueriesLeaveTheirOutputsUntouched)
{
    CRegistryKey key;
    // The short form of Create with default arguments.
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, m_path), ERROR_SUCCESS);
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes cannot fit a DWORD, which the query below must refuse without writing.
    ASSERT_EQ(RegSetValueExA(key, "Wide", 0, REG_BINARY, eight, sizeof(eight)), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue("a fairly long text", "Long"), ERROR_SUCCESS);
    // Stored without its terminator, exactly filling the caller's buffer.
    ASSERT_EQ(RegSetValueExA(key, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcd"), 4),
              ERROR_SUCCESS);

    DWORD number = 12345;
    EXPECT_EQ(key.QueryDwordValue("Missing", &number), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(number, 12345u);
    EXPECT_EQ(key.QueryDwordValue("Wide", &number), ERROR_MORE_DATA);
    EXPECT_EQ(number, 12345u);

    char text[8];
    // The '#' fill shows any byte the failed query might write.
    std::memset(text, '#', sizeof(text));
    DWORD size = sizeof(text);
    // "a fairly long text" needs 19 bytes with its terminator, more than 8; size keeps the
    // buffer's 8 rather than the needed count.
    EXPECT_EQ(key.QueryValue("Long", text, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    for (char c : text)
        EXPECT_EQ(c, '#');

    // A string without a terminator comes back terminated, or not at all.
    size = 4;
    // Four bytes fit the text but leave no room for the added terminator, so nothing is written
    // and text[0] stays '#'.
    EXPECT_EQ(key.QueryValue("Bare", text, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(text[0], '#');
    size = 5;
    // A fifth byte leaves room for the terminator, and the read succeeds.
    EXPECT_EQ(key.QueryValue("Bare", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "abcd");

    // A key that is not there does not open, and the object holds none.
    CRegistryKey missing;
    EXPECT_EQ(missing.Open(HKEY_CURRENT_USER, m_path + "\\absent", KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.IsOpen());
    // Closing an object that holds no key still returns ERROR_SUCCESS.
    EXPECT_EQ(missing.Close(), ERROR_SUCCESS);
}

TEST_F(RegistryTest, EnumeratesSubkeysAndValues)
{
    CRegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, m_path), ERROR_SUCCESS);
    // Each subkey object closes its handle when it leaves scope; only the names remain under the
    // key.
    for (const char* name : {"Run-Disabled", "Run1-Disabled", "Other"})
    {
        CRegistryKey sub;
        ASSERT_EQ(sub.Create(key, name), ERROR_SUCCESS);
    }
    key.SetDwordValue(1, "PriorityLevel");
    key.SetStringValue("x", "ProxyHost");

    std::set<std::string> keys;
    CString name;
    DWORD index = 0;
    LONG result;
    // The post-increment moves to the next index on every call, and the loop stops at the first
    // result that is not success.
    while ((result = key.EnumKey(index++, name)) == ERROR_SUCCESS)
        keys.insert(static_cast<const char*>(name));
    EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(keys, (std::set<std::string>{"Other", "Run-Disabled", "Run1-Disabled"}));
    EXPECT_STREQ(name, "Run1-Disabled") << "the name of the failed call stays as it was";

    std::set<std::string> values;
    DWORD types = 0;
    for (index = 0;; ++index)
    {
        DWORD type = 0;
        result = key.EnumValue(index, name, &type);
        if (result != ERROR_SUCCESS)
            break;
        values.insert(static_cast<const char*>(name));
        // Each type sets its own bit: REG_SZ is 1 and REG_DWORD is 4, so both together give 0x12.
        types |= 1u << type;
    }
    EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(values, (std::set<std::string>{"PriorityLevel", "ProxyHost"}));
    EXPECT_EQ(types, (1u << REG_DWORD) | (1u << REG_SZ));
}

TEST_F(RegistryTest, AttachDetachAndReopen)
{
    CRegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, m_path), ERROR_SUCCESS);
    // A second Create on the same object closes the first key first.
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, m_path + "\\child"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDwordValue(7, "InChild"), ERROR_SUCCESS);
    // Detach hands back the raw handle, which stays open and usable after the object lets go of
    // it.
    HKEY raw = key.Detach();
    EXPECT_FALSE(key.IsOpen());
    DWORD number = 0;
    DWORD size = sizeof(number);
    EXPECT_EQ(
        RegQueryValueExA(raw, "InChild", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(number, 7u);
    CRegistryKey adopter;
    // Attach adopts the handle, so the adopter's Close is the one that closes it.
    adopter.Attach(raw);
    EXPECT_EQ(adopter.GetHandle(), raw);
    EXPECT_EQ(adopter.Close(), ERROR_SUCCESS);
}

TEST_F(RegistryTest, WalksWithoutLinksStopAtEveryLevelThatIsALink)
{
    const CString target = m_path + "\\Target";
    const CString link = m_path + "\\Link";
    CRegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, target + "\\Deep"), ERROR_SUCCESS);
    key.Close();
    // The link key points to Target, whose Deep subkey already exists.
    ASSERT_TRUE(MakeRegistryLink(HKEY_CURRENT_USER, link, target));
    // The system follows it.
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, link + "\\Deep", KEY_READ), ERROR_SUCCESS);
    key.Close();

    // A link in the middle of the path or at its last level stops the walk with
    // kErrorStoppedOnLink.
    EXPECT_EQ(key.OpenWithoutLinks(HKEY_CURRENT_USER, link + "\\Deep", KEY_READ),
              kErrorStoppedOnLink);
    EXPECT_EQ(key.OpenWithoutLinks(HKEY_CURRENT_USER, link, KEY_READ), kErrorStoppedOnLink);
    EXPECT_EQ(key.CreateWithoutLinks(HKEY_CURRENT_USER, link + "\\New"), kErrorStoppedOnLink);
    // After these refusals the object holds no key, and the check on the next line shows that
    // nothing named New was made under the target.
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, target + "\\New", KEY_READ), ERROR_FILE_NOT_FOUND);

    // Plain keys: opened, and every missing level made.
    EXPECT_EQ(key.OpenWithoutLinks(HKEY_CURRENT_USER, target + "\\Deep", KEY_READ), ERROR_SUCCESS);
    EXPECT_TRUE(key.IsOpen());
    // Both missing levels, Made and Deeper, are made; the key is left open with KEY_SET_VALUE, so
    // the write below succeeds.
    EXPECT_EQ(key.CreateWithoutLinks(HKEY_CURRENT_USER, m_path + "\\Made\\Deeper", KEY_SET_VALUE),
              ERROR_SUCCESS);
    EXPECT_EQ(key.SetDwordValue(7, "Seven"), ERROR_SUCCESS);
    DWORD seven = 0;
    // The key is reopened with query access, because the set-value access above is not enough to
    // read.
    EXPECT_EQ(key.OpenWithoutLinks(HKEY_CURRENT_USER, m_path + "\\Made\\Deeper", KEY_QUERY_VALUE),
              ERROR_SUCCESS);
    EXPECT_EQ(key.QueryDwordValue("Seven", &seven), ERROR_SUCCESS);
    EXPECT_EQ(seven, 7u);
    EXPECT_EQ(key.OpenWithoutLinks(HKEY_CURRENT_USER, m_path + "\\Missing", KEY_READ),
              ERROR_FILE_NOT_FOUND);
    key.Close();
    DeleteRegistryLink(HKEY_CURRENT_USER, link);
}

// A whole value is read only up to its limit: a longer one (another user's
// value may say anything) is refused before anything is allocated for it,
// and the outputs keep what they held.
TEST_F(RegistryTest, WholeValuesAreReadUpToTheirLimitAndNoFurther)
{
    CRegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, m_path), ERROR_SUCCESS);
    // One string exactly at the limit and one a single byte past it.
    const std::string limit(kRegistryValueLimit, 'a');
    const std::string over(kRegistryValueLimit + 1, 'o');
    ASSERT_EQ(RegSetValueExA(key, "AtLimit", 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(limit.data()), kRegistryValueLimit),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Over", 0, REG_EXPAND_SZ,
                             reinterpret_cast<const BYTE*>(over.data()),
                             static_cast<DWORD>(over.size())),
              ERROR_SUCCESS);
    // An empty REG_SZ stored with zero bytes.
    ASSERT_EQ(RegSetValueExA(key, "Empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);

    std::vector<BYTE> data;
    DWORD type = REG_NONE;
    // With the default limit, a value of exactly kRegistryValueLimit bytes is read whole, along
    // with its type.
    ASSERT_EQ(ReadRegistryBytes(key, "AtLimit", data, &type), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(std::string(data.begin(), data.end()), limit);

    const std::vector<BYTE> before = {1, 2, 3};
    data = before;
    type = 77;
    // All three calls fail: one is over the default limit, one is over a limit set one below the
    // value's size, and one names a value that does not exist. The checks after them show data and
    // type untouched.
    EXPECT_EQ(ReadRegistryBytes(key, "Over", data, &type), ERROR_MORE_DATA);
    EXPECT_EQ(ReadRegistryBytes(key, "AtLimit", data, &type, kRegistryValueLimit - 1),
              ERROR_MORE_DATA);
    EXPECT_EQ(ReadRegistryBytes(key, "Missing", data, &type), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(data, before);
    EXPECT_EQ(type, 77u);

    // A limit of its own (the ANSI size of a string without a terminator
    // counts the one its read adds), and an empty value.
    ASSERT_EQ(ReadRegistryBytes(key, "Over", data, &type, kRegistryValueLimit + 2), ERROR_SUCCESS);
    // The data may hold that added terminator, so only the first over.size() bytes are compared.
    ASSERT_GE(data.size(), over.size());
    EXPECT_EQ(std::string(data.begin(), data.begin() + over.size()), over);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    // Here the type output is left out; a value of zero bytes gives an empty vector.
    ASSERT_EQ(ReadRegistryBytes(key, "Empty", data), ERROR_SUCCESS);
    EXPECT_TRUE(data.empty());
}
