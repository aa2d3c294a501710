// The stored tree's layout and what a run keeps of it: the mapping of a
// source path to its stored path and back, the run's listings of stored
// folders, and the source folders it listed whole.
#include "engine/StoredCleanup.h"
#include "engine/StoredCopies.h"
#include "engine/StoredTree.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

// One listing per stored folder answers for the names it holds, compared
// without regard to case; a name it did not hold is not there (a copy made
// since is stored again). A stored folder that became a link holds no copy,
// whatever the link reaches, and is told as a link.
TEST(StoredTree, StoredCopiesAreListedOncePerFolderAndNeverThroughALink)
{
    TempFolder folder("storedcopies");
    ASSERT_TRUE(MakeFolder(folder / "a"));
    ASSERT_TRUE(MakeFolder(folder / "b"));
    ASSERT_TRUE(WriteTextFile(folder / "a\\one.txt", "1"));
    ASSERT_TRUE(WriteTextFile(folder / "b\\two.txt", "2"));
    CStoredCopies copies;
    EXPECT_TRUE(copies.Exists(folder / "a\\one.txt"));
    EXPECT_TRUE(copies.Exists(folder / "a\\ONE.TXT"));
    ASSERT_TRUE(WriteTextFile(folder / "a\\late.txt", "made after the listing"));
    EXPECT_FALSE(copies.Exists(folder / "a\\late.txt"));
    EXPECT_FALSE(copies.Exists(folder / "a\\two.txt"));
    EXPECT_TRUE(copies.Exists(folder / "b\\two.txt"));
    EXPECT_FALSE(copies.Exists(folder / "b\\one.txt"));
    EXPECT_FALSE(copies.Exists(folder / "missing\\one.txt"));
    EXPECT_TRUE(copies.Exists(folder / "a")) << "a folder is listed in its parent";
    EXPECT_TRUE(copies.TakeLinks().empty());

    // "c" a link to someone's own folder, holding a file of a copy's name.
    ASSERT_TRUE(MakeFolder(folder / "letters"));
    ASSERT_TRUE(WriteTextFile(folder / "letters\\one.txt", "a letter"));
    if (!MakeDirectoryLink(folder / "c", folder / "letters"))
        GTEST_SKIP() << "no directory links here";
    copies.LetGo();
    EXPECT_FALSE(copies.Exists(folder / "c\\one.txt"));
    const std::vector<CString> links = copies.TakeLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_STREQ(links[0], folder / "c");
    EXPECT_EQ(copies.Listing(folder / "c\\*.*"), nullptr);
    EXPECT_FALSE(copies.Exists(folder / "c")) << "a link is no stored folder";
}

// A folder's subfolders are listed ahead, through their parents' held
// handles, and answer when they are asked, in whatever case the source
// spells them; a link among them is never listed. Those no question asked
// serve the clean-up once the run lets go.
TEST(StoredTree, SubfoldersListedAheadAnswerLater)
{
    TempFolder folder("storedahead");
    for (const char* name : {"p", "p\\q", "p\\q\\deeper", "p\\empty", "letters"})
        ASSERT_TRUE(MakeFolder(folder / name));
    ASSERT_TRUE(WriteTextFile(folder / "p\\top.txt", "t"));
    ASSERT_TRUE(WriteTextFile(folder / "p\\q\\one.txt", "1"));
    ASSERT_TRUE(WriteTextFile(folder / "p\\q\\deeper\\two.txt", "2"));
    ASSERT_TRUE(WriteTextFile(folder / "letters\\one.txt", "a letter"));
    const bool linked = MakeDirectoryLink(folder / "p\\r", folder / "letters");
    CStoredCopies copies;
    EXPECT_TRUE(copies.Exists(folder / "p\\top.txt"));
    EXPECT_TRUE(copies.Exists(folder / "p\\Q\\ONE.TXT"));
    EXPECT_FALSE(copies.Exists(folder / "p\\Q\\two.txt"));
    EXPECT_TRUE(copies.Exists(folder / "p\\q\\DEEPER\\two.txt"));
    const std::vector<WalkEntry>* kept = copies.Listing(folder / "p\\q\\*.*");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->size(), 2u);
    if (linked)
    {
        EXPECT_FALSE(copies.Exists(folder / "p\\r\\one.txt"));
        const std::vector<CString> links = copies.TakeLinks();
        ASSERT_FALSE(links.empty());
        for (const CString& link : links)
            EXPECT_STREQ(link, folder / "p\\r");
        EXPECT_EQ(copies.Listing(folder / "p\\r\\*.*"), nullptr);
    }
    // Listed before "deeper", which is queued after its parent's siblings.
    copies.LetGo();
    const std::vector<WalkEntry>* empty = copies.Listing(folder / "p\\empty\\*.*");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(copies.Exists(folder / "p\\q\\deeper\\two.txt")) << "asked anew after letting go";
}

// Each copied folder gets its folder's times again, through its own
// handle: a copy replaced by a link is left, and its target keeps its own.
TEST(StoredTree, WalkedFoldersGiveTheirTimesToCopiesButNotThroughALink)
{
    TempFolder folder("walkedfolders");
    for (const char* name : {"src", "src\\a", "src\\b", "copy", "copy\\a", "target"})
        ASSERT_TRUE(MakeFolder(folder / name));
    const testfiles::Times old = {{0x10000000, 0x01c00000}, {0x10000000, 0x01c00000},
                                  {0x20000000, 0x01c00000}};
    testfiles::SetTimes(std::string(folder / "src\\a"), old);
    testfiles::SetTimes(std::string(folder / "src\\b"), old);
    const testfiles::Times target = testfiles::GetTimes(std::string(folder / "target"));
    if (!MakeDirectoryLink(folder / "copy\\b", folder / "target"))
        GTEST_SKIP() << "no directory links here";

    CWalkedFolders walked;
    ASSERT_TRUE(walked.Add(folder / "src\\a", folder / "copy\\a"));
    ASSERT_TRUE(walked.Add(folder / "src\\b", folder / "copy\\b"));
    EXPECT_EQ(walked.Apply([] { return true; }), 1u);
    EXPECT_EQ(testfiles::Ticks(testfiles::GetTimes(std::string(folder / "copy\\a")).written),
              testfiles::Ticks(old.written));
    EXPECT_EQ(testfiles::Ticks(testfiles::GetTimes(std::string(folder / "target")).written),
              testfiles::Ticks(target.written));
}

TEST(StoredTree, PathsMapBackToTheirSources)
{
    CString source("untouched");
    EXPECT_FALSE(MapStoredPathToSource("C", source));
    EXPECT_FALSE(MapStoredPathToSource("NETWK-QUARZL-srv", source));
    EXPECT_STREQ(source, "untouched");
    const struct
    {
        const char* relative;
        const char* source;
        const char* root;
    } cases[] = {
        {"C\\x", "C:\\x", "C:\\"},
        {"E\\dir\\it's a file.txt", "E:\\dir\\it's a file.txt", "E:\\"},
        {"NETWK-QUARZL-srv\\share", "\\\\srv\\share", "\\\\srv\\share\\"},
        {"NETWK-QUARZL-srv\\share\\d\\f", "\\\\srv\\share\\d\\f", "\\\\srv\\share\\"},
        // A local folder that holds the marker in its name stays local.
        {"C\\NETWK-QUARZL-x\\f", "C:\\NETWK-QUARZL-x\\f", "C:\\"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(MapStoredPathToSource(c.relative, source)) << c.relative;
        EXPECT_STREQ(source, c.source);
        EXPECT_STREQ(SourceRootOf(source), c.root);
        // And forward again to the same stored path.
        EXPECT_STREQ(StoredCopyPath("R\\", source), CString("R\\") + c.relative);
    }
}


// The clean-up's knowledge of the sources: a folder listed whole and its
// entries, compared without regard to case; nothing else counts as listed.
TEST(StoredTree, FoldersListedWholeHoldTheirEntriesWhateverTheirCase)
{
    CListedFolders listed;
    listed.AddFolder("C:\\Data\\");
    listed.AddEntry("C:\\Data\\Report.doc");
    listed.AddEntry("C:\\Data\\Sub");
    listed.AddFolder("C:\\Data\\Sub\\");
    listed.AddFolder("C:\\");
    listed.AddEntry("C:\\Data");
    listed.Seal();
    EXPECT_TRUE(listed.ListedWhole("C:\\Data\\"));
    EXPECT_TRUE(listed.ListedWhole("c:\\data\\"));
    EXPECT_TRUE(listed.ListedWhole("C:\\"));
    EXPECT_FALSE(listed.ListedWhole("C:\\Data"));
    EXPECT_FALSE(listed.ListedWhole("C:\\Other\\"));
    EXPECT_TRUE(listed.Held("C:\\DATA\\report.DOC"));
    EXPECT_TRUE(listed.Held("C:\\Data\\Sub"));
    EXPECT_TRUE(listed.Held("C:\\Data"));
    EXPECT_FALSE(listed.Held("C:\\Data\\Report.do"));
    EXPECT_FALSE(listed.Held("C:\\Data\\Sub\\x"));
    // An accented letter in another case is the same name too.
    listed.AddFolder("C:\\\xC9t\xE9\\");
    listed.AddEntry("C:\\\xC9t\xE9\\caf\xE9.txt");
    listed.Seal();
    EXPECT_TRUE(listed.ListedWhole("C:\\\xE9t\xC9\\"));
    EXPECT_TRUE(listed.Held("C:\\\xC9T\xC9\\CAF\xC9.TXT"));
}

TEST(StoredTree, AnItemIsListedAsItsFolderWithOneBackslash)
{
    EXPECT_STREQ(SourceFolderOf("C:\\Data"), "C:\\Data\\");
    EXPECT_STREQ(SourceFolderOf("C:\\Data\\\\"), "C:\\Data\\");
    EXPECT_STREQ(SourceFolderOf("C:\\"), "C:\\");
    EXPECT_STREQ(SourceFolderOf("\\\\srv\\share\\"), "\\\\srv\\share\\");
    EXPECT_STREQ(StoredCopyPath("D:\\B\\Files\\", SourceFolderOf("C:\\")), "D:\\B\\Files\\C\\");
}
