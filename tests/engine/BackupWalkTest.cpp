// What the backup run's walk takes and leaves out, end to end on the backup
// worker (BackupRunFixture.h): links named and not followed, other reparse
// points stored as what they are, names outside the ANSI code page counted
// and never stored under another file's name, the backup's own folders
// kept out by their identity whatever the path that reaches them, and a
// file whose listing is stale stored by its own record.
#include "BackupRunFixture.h"
#include "engine/FileWalk.h"
#include "engine/OwnFolders.h"

#include <gtest/gtest.h>

#include <mutex>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
class BackupWalkTest : public BackupRunFixture
{
};

// Writes a file by its wide name; true when it was written.
bool WriteWideFile(const std::wstring& path, const char* text)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(strlen(text));
    const bool ok = WriteFile(file, text, length, &written, nullptr) && written == length;
    CloseHandle(file);
    return ok;
}

std::wstring Wide(const CString& text)
{
    std::wstring wide;
    AnsiToWide(text, wide);
    return wide;
}

// Links of Windows played into the source's listing beside Wine's own
// (a Unix link to a folder): a junction and a symbolic link that lead
// nowhere the test made, and entries of the tree that carry a cloud file's
// and a deduplicated file's tags.
CString g_playedFolder;
void PlayReparsePoints(const char* pattern, std::vector<WalkEntry>& entries, size_t first,
                       ListingResult&)
{
    if (g_playedFolder.CompareNoCase(pattern) != 0)
        return;
    const CString folder(pattern, static_cast<int>(strlen(pattern)) - 3);
    WalkEntry junction;
    junction.path = folder + "junction\\";
    junction.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    junction.reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    WalkEntry symlink;
    symlink.path = folder + "symlink.txt";
    symlink.attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT;
    symlink.reparseTag = IO_REPARSE_TAG_SYMLINK;
    entries.push_back(junction);
    entries.push_back(symlink);
    for (size_t i = first; i < entries.size(); ++i)
    {
        WalkEntry& entry = entries[i];
        if (entry.path == folder + "plain.txt")
            entry.reparseTag = static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_6);
        else if (entry.path == folder + "big.bin")
            entry.reparseTag = static_cast<DWORD>(IO_REPARSE_TAG_DEDUP);
        else if (entry.path == folder + "sub dir\\")
            entry.reparseTag = static_cast<DWORD>(IO_REPARSE_TAG_CLOUD);
        else
            continue;
        entry.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
}

TEST_F(BackupWalkTest, LinksAreNamedNotFollowedAndNotCountedOtherReparsePointsAreStored)
{
    const std::vector<CString> entries = MakeTree();
    AddSource(m_source);
    g_playedFolder = m_source + "\\*.*";
    SetListingHook(PlayReparsePoints);
    const int outcome = Run();
    SetListingHook(nullptr);
    ASSERT_EQ(outcome, kBackupCompleted);
    // Every entry of the tree stored, the placeholders and what lies in the
    // placeholder folder included; no link counted, none stored.
    const RunDisplay shown = m_context.GetDisplay();
    EXPECT_EQ(shown.errors, 0);
    EXPECT_EQ(shown.processedFiles, static_cast<LONG>(entries.size() + 1));
    for (const CString& entry : entries)
        EXPECT_NE(GetFileAttributesA(Stored(Item(entry))), INVALID_FILE_ATTRIBUTES)
            << static_cast<const char*>(entry);
    EXPECT_EQ(ReadBytes(Stored(m_source + "\\plain.txt")), ReadBytes(m_source + "\\plain.txt"));
    const CString log = LogText();
    for (const char* link : {"\\link", "\\junction", "\\symlink.txt"})
    {
        EXPECT_EQ(GetFileAttributesA(Stored(m_source + link)), INVALID_FILE_ATTRIBUTES) << link;
        CString line;
        line.Format(kLinkNotFollowedLine, static_cast<const char*>(m_source + link));
        EXPECT_NE(log.Find(line), -1) << static_cast<const char*>(log);
    }
    EXPECT_EQ(log.Find("Error at:"), -1);
}

// A name that the ANSI code page cannot hold (an a with a macron in code
// page 1252, which the A functions would hand out as "a.txt", the name of
// the file beside it) is counted and named in the log; the file "a.txt"
// is stored once, with its own bytes. A folder of such a name is not
// walked either.
TEST_F(BackupWalkTest, NamesOutsideTheCodePageAreCountedAndNeverStoredUnderAnotherName)
{
    ASSERT_TRUE(MakeFolder(m_source));
    const std::wstring source = Wide(m_source);
    ASSERT_TRUE(WriteWideFile(source + L"\\a.txt", "the plain a"));
    ASSERT_TRUE(WriteWideFile(source + L"\\\u0101.txt", "the a with a macron"));
    ASSERT_TRUE(WriteWideFile(source + L"\\caf\u00e9.txt", "in the code page"));
    ASSERT_TRUE(CreateDirectoryW((source + L"\\\u0142odz").c_str(), nullptr));
    ASSERT_TRUE(WriteWideFile(source + L"\\\u0142odz\\inside.txt", "below the name"));
    if (GetACP() != 1252)
        GTEST_SKIP() << "the names are chosen for code page 1252, this is " << GetACP();
    AddSource(m_source);
    ASSERT_EQ(Run(), kBackupCompleted);

    EXPECT_EQ(m_context.GetDisplay().errors, 2);
    EXPECT_EQ(ReadTextFile(Stored(m_source + "\\a.txt")), "the plain a");
    EXPECT_EQ(ReadTextFile(Stored(m_source + "\\caf\xe9.txt")), "in the code page");
    const std::set<std::string> stored = m_local.TakeStored();
    EXPECT_EQ(stored, (std::set<std::string>{std::string(m_source),
                                             std::string(m_source + "\\a.txt"),
                                             std::string(m_source + "\\caf\xe9.txt")}));
    const CString log = LogText();
    for (const char* name : {"\\?.txt", "\\?odz"})
    {
        CString line;
        line.Format(kUnnamedLine, static_cast<const char*>(m_source + name));
        EXPECT_NE(log.Find(line), -1) << static_cast<const char*>(log);
    }

    // The file with the plain name deleted: its copy goes, and nothing the
    // listing left out is taken for its copy.
    ASSERT_TRUE(DeleteFileW((source + L"\\a.txt").c_str()));
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(m_context.GetDisplay().errors, 2);
    EXPECT_NE(GetFileAttributesA(Stored(m_source + "\\a.txt")), INVALID_FILE_ATTRIBUTES)
        << "a listing that left a name out is not whole: nothing in its folder is deleted";
}

TEST_F(BackupWalkTest, ADestinationInsideTheSourceIsNotBackedUpIntoItself)
{
    MakeTree();
    AddSource(m_source);
    m_destination = m_source + "\\backup\\";
    m_context.destination = m_destination;
    SaveSettings(m_destination, 0, 0);
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_NE(GetFileAttributesA(Stored(m_source + "\\plain.txt")), INVALID_FILE_ATTRIBUTES);
    // The backup's own folder stays out; the folder holding it is stored.
    EXPECT_EQ(GetFileAttributesA(Stored(m_destination + "Files")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(Stored(m_destination + "Settings")), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(Stored(m_source + "\\backup")), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(LogText().Find("Not backed up, a folder of the backup itself: "), -1);
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
}

// The destination reached through another drive letter (a subst drive on
// Windows; here a Wine drive letter mapped onto the source folder, which
// holds the destination): its own folders are told by their identity, not
// by the spelling, and stay out; an item that is one of them is skipped.
TEST_F(BackupWalkTest, ADestinationReachedThroughAnotherDriveLetterIsNotBackedUpIntoItself)
{
    MakeTree();
    m_destination = m_source + "\\backup\\";
    m_context.destination = m_destination;
    SaveSettings(m_destination, 0, 0);
    MappedDrive drive(m_source);
    ASSERT_TRUE(drive.IsActive());
    const CString root = drive.Root();
    AddSource(root);
    AddSource(root + "backup\\Files");
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(Run(), kBackupCompleted) << static_cast<const char*>(LogText());
    EXPECT_EQ(ReadBytes(Stored(root + "plain.txt")), ReadBytes(m_source + "\\plain.txt"));
    EXPECT_NE(GetFileAttributesA(Stored(root + "backup")), INVALID_FILE_ATTRIBUTES);
    for (const char* own : {"backup\\Files", "backup\\Settings"})
        EXPECT_EQ(GetFileAttributesA(Stored(root + own)), INVALID_FILE_ATTRIBUTES) << own;
    const CString log = LogText();
    for (const char* own : {"backup\\Files", "backup\\Settings"})
    {
        CString line;
        line.Format(kOwnFolderSkippedLine, static_cast<const char*>(root + own));
        EXPECT_NE(log.Find(line), -1) << static_cast<const char*>(log);
    }
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
}

// The own folders' identity, asked where it may matter.
TEST(OwnFolders, AreToldByIdentityThroughAnotherDriveLetter)
{
    TempFolder folder("own-folders");
    const CString destination = folder / "dest";
    for (const char* part : {"", "\\Settings", "\\Files", "\\Files\\C", "\\Other"})
        ASSERT_TRUE(MakeFolder(destination + part));
    MappedDrive drive(destination);
    ASSERT_TRUE(drive.IsActive());
    const CString root = drive.Root();
    COwnFolders own({destination + "\\Settings", destination + "\\Files",
                     destination + "\\Databases"});
    EXPECT_TRUE(own.IsOwnFolder(destination + "\\Files"));
    EXPECT_TRUE(own.IsOwnFolder(destination + "\\files\\C"));
    EXPECT_TRUE(own.IsOwnFolder(root + "Files"));
    EXPECT_TRUE(own.IsOwnFolder(root + "SETTINGS"));
    EXPECT_FALSE(own.IsOwnFolder(root + "Other"));
    EXPECT_FALSE(own.IsOwnFolder(root + "Databases")); // not made yet
    ASSERT_TRUE(MakeFolder(destination + "\\Databases"));
    EXPECT_TRUE(own.IsOwnFolder(root + "Databases"));
    // A folder of the same name elsewhere is not theirs.
    ASSERT_TRUE(MakeFolder(folder / "Files"));
    EXPECT_FALSE(own.IsOwnFolder(folder / "Files"));

    EXPECT_TRUE(own.HoldsItem(root + "Files\\C"));
    EXPECT_TRUE(own.HoldsItem(root + "Files\\C\\missing.txt"));
    EXPECT_TRUE(own.HoldsItem(root + "Settings\\"));
    EXPECT_FALSE(own.HoldsItem(root));
    EXPECT_FALSE(own.HoldsItem(root + "Other"));
    EXPECT_FALSE(own.HoldsItem(destination));
    EXPECT_TRUE(own.HoldsItem(destination + "\\Files\\C"));
}

// The listing of the first run, replayed to the second: a file system whose
// directory entries lag behind (NTFS, for a file a writer holds open).
std::vector<std::pair<std::string, std::vector<WalkEntry>>> g_listings;
bool g_replayListings = false;
std::mutex g_listingsLock; // the stored folders are listed on a thread of their own too
void RecordOrReplayListing(const char* pattern, std::vector<WalkEntry>& entries, size_t first,
                           ListingResult&)
{
    std::lock_guard<std::mutex> hold(g_listingsLock);
    for (auto& listing : g_listings)
    {
        if (listing.first == pattern)
        {
            if (g_replayListings)
            {
                entries.resize(first);
                entries.insert(entries.end(), listing.second.begin(), listing.second.end());
            }
            return;
        }
    }
    g_listings.emplace_back(pattern, std::vector<WalkEntry>(entries.begin() + first, entries.end()));
}

// A changed file whose listing is stale is stored all the same: its stamp
// comes from its own record, not from the listing.
TEST_F(BackupWalkTest, AFileWhoseListingIsStaleIsStoredByItsOwnRecord)
{
    MakeFlatSource(3);
    const CString file = m_source + "\\file01.txt";
    SetOldTime(file, 1);
    g_listings.clear();
    g_replayListings = false;
    SetListingHook(RecordOrReplayListing);
    ASSERT_EQ(Run(), kBackupCompleted);
    ASSERT_EQ(m_local.storeCount.load(), 4);
    EXPECT_STREQ(ReadTextFile(Stored(file)), "x");
    m_local.TakeStored();

    // The file changes (size and time); the listing still tells the old ones.
    ASSERT_TRUE(WriteTextFile(file, "changed while listed as before"));
    SetOldTime(file, 2);
    g_replayListings = true;
    ASSERT_EQ(Run(), kBackupCompleted);
    SetListingHook(nullptr);
    EXPECT_STREQ(ReadTextFile(Stored(file)), "changed while listed as before");
    const std::set<std::string> stored = m_local.TakeStored();
    EXPECT_EQ(stored.count(std::string(file)), 1u);
    EXPECT_EQ(stored.count(std::string(m_source + "\\file00.txt")), 0u);
}
} // namespace
