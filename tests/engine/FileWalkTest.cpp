// One listing of the walk (ListEntries): how it ended, the links it set
// apart by their tags, and the names it left out because the ANSI code page
// cannot hold them.
#include "engine/FileWalk.h"
#include "foundation/FileFind.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
std::set<std::string> Paths(const std::vector<WalkEntry>& entries)
{
    std::set<std::string> paths;
    for (const WalkEntry& entry : entries)
        paths.insert(std::string(entry.path));
    return paths;
}

TEST(FileWalk, AListingTellsWholeFromMissingFromStopped)
{
    TempFolder folder("walk");
    ASSERT_TRUE(WriteTextFile(folder / "a.txt", "12345"));
    ASSERT_TRUE(MakeFolder(folder / "sub"));
    std::atomic<LONG> running{1};

    std::vector<WalkEntry> entries;
    ListingResult whole;
    ListEntries(folder / "*.*", running, entries, &whole);
    EXPECT_EQ(whole.end, ListingResult::Whole);
    EXPECT_TRUE(whole.HoldsEverything());
    EXPECT_EQ(Paths(entries),
              (std::set<std::string>{std::string(folder / "a.txt"), std::string(folder / "sub\\")}));
    for (const WalkEntry& entry : entries)
        EXPECT_EQ(entry.sizeLow, entry.IsFolder() ? 0u : 5u);

    // An empty folder is listed whole; one that is not there is missing.
    entries.clear();
    ListingResult empty;
    ListEntries(folder / "sub\\*.*", running, entries, &empty);
    EXPECT_TRUE(empty.HoldsEverything());
    EXPECT_TRUE(entries.empty());
    ListingResult missing;
    ListEntries(folder / "gone\\*.*", running, entries, &missing);
    EXPECT_EQ(missing.end, ListingResult::Missing);
    EXPECT_FALSE(missing.HoldsEverything());
    EXPECT_TRUE(entries.empty());

    // One file's path lists that file.
    ListingResult file;
    ListEntries(folder / "a.txt", running, entries, &file);
    EXPECT_EQ(file.end, ListingResult::Whole);
    EXPECT_EQ(Paths(entries), std::set<std::string>{std::string(folder / "a.txt")});

    // The busy flag cleared: the listing ends after the entry under way.
    for (int i = 0; i < 5; ++i)
    {
        CString name;
        name.Format("\\many%d.txt", i);
        ASSERT_TRUE(WriteTextFile(folder.Path() + name, "x"));
    }
    running.store(0);
    entries.clear();
    ListingResult stopped;
    ListEntries(folder / "*.*", running, entries, &stopped);
    EXPECT_EQ(stopped.end, ListingResult::Stopped);
    EXPECT_LE(entries.size(), 1u);
}

// Windows lists no folder whose pattern is longer than its limit (Wine 8
// does): such a folder cannot be listed, on both.
TEST(FileWalk, AFolderTooDeepForTheSystemCannotBeListed)
{
    TempFolder folder("walk");
    std::wstring wide = L"\\\\?\\";
    std::string path(folder.Path());
    wide += std::wstring(path.begin(), path.end());
    while (path.size() < MAX_PATH)
    {
        path += "\\abcdefghijklmnopqrstuvwxyz";
        wide += L"\\abcdefghijklmnopqrstuvwxyz";
        ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
    }
    const std::atomic<LONG> running{1};
    std::vector<WalkEntry> entries;
    ListingResult result;
    ListEntries((path + "\\*.*").c_str(), running, entries, &result);
    EXPECT_EQ(result.end, ListingResult::Failed);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(result.brokeOff);
    EXPECT_TRUE(entries.empty());
}

// The tags the listing seam plays, as Windows lists them.
void PlayTags(const char* pattern, std::vector<WalkEntry>& entries, size_t first, ListingResult&)
{
    const CString folder(pattern, static_cast<int>(strlen(pattern)) - 3);
    const struct
    {
        const char* name;
        DWORD attributes;
        DWORD tag;
    } played[] = {
        {"junction\\", FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT},
        {"symlink.txt", FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK},
        {"wsl link", FILE_ATTRIBUTE_ARCHIVE, 0xA000001D},
        {"app.exe", FILE_ATTRIBUTE_ARCHIVE, static_cast<DWORD>(IO_REPARSE_TAG_APPEXECLINK)},
        {"cloud.docx", FILE_ATTRIBUTE_ARCHIVE, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_6)},
        {"cloud folder\\", FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD)},
        {"dedup.iso", FILE_ATTRIBUTE_ARCHIVE, static_cast<DWORD>(IO_REPARSE_TAG_DEDUP)},
    };
    entries.resize(first);
    for (const auto& entry : played)
    {
        WalkEntry played;
        played.path = folder + entry.name;
        played.attributes = entry.attributes | FILE_ATTRIBUTE_REPARSE_POINT;
        played.reparseTag = entry.tag;
        entries.push_back(played);
    }
}

TEST(FileWalk, LinksAreSetApartByTheirTagsOtherReparsePointsListed)
{
    TempFolder folder("walk");
    ASSERT_TRUE(MakeFolder(folder / "target"));
    ASSERT_TRUE(MakeDirectoryLink(folder / "unix link", folder / "target"));
    const std::atomic<LONG> running{1};

    // Wine's own link: a reparse point without a tag.
    std::vector<WalkEntry> entries;
    ListingResult wine;
    ListEntries(folder / "*.*", running, entries, &wine);
    EXPECT_EQ(Paths(entries), std::set<std::string>{std::string(folder / "target\\")});
    ASSERT_EQ(wine.links.size(), 1u);
    EXPECT_STREQ(wine.links[0], folder / "unix link");
    EXPECT_TRUE(wine.HoldsEverything());

    entries.clear();
    ListingResult played;
    SetListingHook(PlayTags);
    ListEntries(folder / "*.*", running, entries, &played);
    SetListingHook(nullptr);
    EXPECT_EQ(Paths(entries),
              (std::set<std::string>{std::string(folder / "cloud.docx"),
                                     std::string(folder / "cloud folder\\"),
                                     std::string(folder / "dedup.iso")}));
    const std::set<std::string> links(played.links.begin(), played.links.end());
    EXPECT_EQ(links, (std::set<std::string>{
                         std::string(folder / "junction"), std::string(folder / "symlink.txt"),
                         std::string(folder / "wsl link"), std::string(folder / "app.exe")}));
}

// A name the code page lacks a character of is left out and named with "?"
// in its place, whether the A functions would have given it a look-alike
// (an a with a macron) or nothing (a Greek letter); a name the code page
// holds is listed as it is.
TEST(FileWalk, NamesOutsideTheCodePageAreLeftOutAndNamed)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the names are chosen for code page 1252, this is " << GetACP();
    TempFolder folder("walk");
    std::wstring wide;
    ASSERT_TRUE(AnsiToWide(folder.Path(), wide));
    for (const wchar_t* name : {L"\\a.txt", L"\\\u0101.txt", L"\\\u03a9mega", L"\\na\u00efve.txt"})
    {
        const HANDLE file = CreateFileW((wide + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    const std::atomic<LONG> running{1};
    std::vector<WalkEntry> entries;
    ListingResult result;
    ListEntries(folder / "*.*", running, entries, &result);
    EXPECT_EQ(result.end, ListingResult::Whole);
    EXPECT_FALSE(result.HoldsEverything());
    EXPECT_EQ(Paths(entries), (std::set<std::string>{std::string(folder / "a.txt"),
                                                     std::string(folder / "na\xefve.txt")}));
    const std::set<std::string> unnamed(result.unnamed.begin(), result.unnamed.end());
    EXPECT_EQ(unnamed, (std::set<std::string>{std::string(folder / "?.txt"),
                                              std::string(folder / "?mega")}));
}
} // namespace
