/*
 * Exercises the engine's file system helpers on real folders, each test inside its own temporary
 * folder: existence and folder checks, recursive deletion with DeleteFolderTree, deletion through
 * the shell, removal of "*.tse" entries, resetting the scratch folder under TMP, and checks on
 * absolute and nested paths. BuildTree gives the deletion tests nested folders, dot-named entries,
 * and read-only, hidden and system files, so a deletion has to go deep and get past attributes.
 * The link tests plant a directory link to an outside folder and require that the outside folder's
 * files survive, whether the link itself is removed or refused.
 */
#include "engine/FileSystem.h"
#include "foundation/FileFind.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The entries of a folder other than "." and "..".
int CountEntries(const CString& folder)
{
    CFileFinder finder;
    int count = 0;
    // When FindFile finds nothing, the loop body never runs, so a missing or empty folder counts
    // 0.
    for (bool more = finder.FindFile(folder + "\\*.*"); more; more = finder.FindNextFile())
        count += finder.IsDots() ? 0 : 1;
    return count;
}

bool Exists(const char* path)
{
    // Any attribute value other than INVALID_FILE_ATTRIBUTES counts, so files and folders both
    // exist here.
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Builds folder\a.txt, folder\sub\b.txt, folder\sub\deeper\.dot, a read-only
// and a hidden file.
void BuildTree(const CString& folder)
{
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(WriteTextFile(folder + "\\a.txt", "a"));
    ASSERT_TRUE(MakeFolder(folder + "\\sub"));
    ASSERT_TRUE(WriteTextFile(folder + "\\sub\\b.txt", "b"));
    ASSERT_TRUE(MakeFolder(folder + "\\sub\\deeper"));
    ASSERT_TRUE(WriteTextFile(folder + "\\sub\\deeper\\.dot", "."));
    ASSERT_TRUE(MakeFolder(folder + "\\.git"));
    ASSERT_TRUE(WriteTextFile(folder + "\\read-only.txt", "r"));
    // The attribute is set only after the write, because writing to the file would fail once it is
    // read-only.
    ASSERT_TRUE(SetFileAttributesA(folder + "\\read-only.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteTextFile(folder + "\\sub\\hidden.sys", "h"));
    ASSERT_TRUE(SetFileAttributesA(folder + "\\sub\\hidden.sys",
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}
} // namespace

TEST(FileSystemTest, ExistenceAndFolderTests)
{
    TempFolder dir("fs");
    ASSERT_TRUE(WriteTextFile(dir / "file.txt", "x"));
    ASSERT_TRUE(MakeFolder(dir / "folder"));

    // folderOrMissing is IsFolderOrMissing's expected value: 16 (FILE_ATTRIBUTE_DIRECTORY) for a
    // folder, 0 for a file, and 1 when nothing is found. A wildcard such as "*.txt" counts as an
    // existing file when it matches one.
    struct Case
    {
        CString path;
        BOOL exists;
        DWORD folderOrMissing;
    } cases[] = {
        {dir / "folder", TRUE, 16},
        {dir / "file.txt", TRUE, 0},
        {dir / "missing", FALSE, 1},
        {dir / "missing\\deeper.txt", FALSE, 1},
        {dir / "folder\\", FALSE, 1}, // the search rejects a trailing backslash
        {dir / "*.txt", TRUE, 0},
        {dir / "*.none", FALSE, 1},
        {"C:\\", FALSE, 1}, // a bare root is not found: walked as a folder
        {"Q:\\on no drive.txt", FALSE, 1},
    };
    // The mode is read before the probes (a missing drive among them) so the test can check that
    // the calls leave the thread's error mode as they found it.
    DWORD modeBefore = GetThreadErrorMode();
    for (const Case& c : cases)
    {
        EXPECT_EQ(FileExists(c.path), c.exists) << static_cast<const char*>(c.path);
        EXPECT_EQ(IsFolderOrMissing(c.path), c.folderOrMissing) << static_cast<const char*>(c.path);
    }
    EXPECT_EQ(GetThreadErrorMode(), modeBefore);
}

TEST(FileSystemTest, DeleteFolderTreeRemovesEverything)
{
    TempFolder dir("fs");
    CString tree = dir / "tree";
    BuildTree(tree);
    // The result is a Win32 error code, and 0 means the whole tree went, read-only and hidden
    // files included. The parent folder must stay.
    EXPECT_EQ(DeleteFolderTree(tree), 0u);
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(dir.Path()));

    // A folder that is not there is nothing to delete.
    EXPECT_EQ(DeleteFolderTree(dir / "never-made"), 0u);
}

TEST(FileSystemTest, AHeldFileStopsTheDeletion)
{
    TempFolder dir("fs");
    CString tree = dir / "tree";
    BuildTree(tree);
    // Share mode 0 holds the file exclusively, so the deletion meets ERROR_SHARING_VIOLATION. The
    // tree is left in place, and once the handle closes the same call succeeds.
    HANDLE held = CreateFileA(tree + "\\sub\\b.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeleteFolderTree(tree), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(Exists(tree + "\\sub\\b.txt"));
    EXPECT_TRUE(Exists(tree));
    CloseHandle(held);
    EXPECT_EQ(DeleteFolderTree(tree), 0u);
    EXPECT_FALSE(Exists(tree));
}

TEST(FileSystemTest, JunctionsAreNeverFollowedOutOfTheTree)
{
    TempFolder dir("fs");
    CString outside = dir / "outside";
    ASSERT_TRUE(MakeFolder(outside));
    ASSERT_TRUE(WriteTextFile(outside + "\\keep.txt", "keep"));
    ASSERT_TRUE(MakeFolder(outside + "\\sub"));
    ASSERT_TRUE(WriteTextFile(outside + "\\sub\\deep.txt", "deep"));
    auto outsideIntact = [&]
    {
        return ReadTextFile(outside + "\\keep.txt") == "keep" &&
               ReadTextFile(outside + "\\sub\\deep.txt") == "deep";
    };

    auto treeWithLink = [&](const char* name)
    {
        CString tree = dir / name;
        EXPECT_TRUE(MakeFolder(tree));
        EXPECT_TRUE(WriteTextFile(tree + "\\own.txt", "own"));
        EXPECT_TRUE(MakeDirectoryLink(tree + "\\link", outside));
        return tree;
    };
    // The link is removed itself where the system allows it (Windows) and
    // left, with the failure reported, where it does not (Wine). Never is
    // the target emptied.
    auto removedOrRefused = [&](DWORD result, const CString& deleted, const CString& link)
    {
        // On success the deleted path is gone. Otherwise the only accepted failure is
        // ERROR_NOT_A_REPARSE_POINT, with the link still there.
        if (result == 0)
            EXPECT_FALSE(Exists(deleted));
        else
        {
            EXPECT_EQ(result, static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT));
            EXPECT_TRUE(Exists(link));
        }
    };

    CString tree = treeWithLink("tree");
    removedOrRefused(DeleteFolderTree(tree), tree, tree + "\\link");
    EXPECT_TRUE(outsideIntact());

    // A folder that is itself a link is not emptied either.
    CString link = treeWithLink("rooted") + "\\link";
    removedOrRefused(DeleteFolderTree(link), link, link);
    EXPECT_TRUE(outsideIntact());

    // The shell is not trusted with a tree that holds a link: permanently it
    // goes as DeleteFolderTree does, to the recycle bin not at all.
    CString shell = treeWithLink("shell");
    // Either outcome is accepted, but the returned BOOL must agree with whether the tree is gone.
    BOOL deleted = ShellDeletePath(shell, TRUE);
    EXPECT_EQ(deleted, !Exists(shell));
    EXPECT_TRUE(outsideIntact());
    CString recycle = treeWithLink("recycle");
    // Sending a tree that holds a link to the recycle bin is refused outright, and the tree's own
    // file stays.
    EXPECT_FALSE(ShellDeletePath(recycle, FALSE));
    EXPECT_TRUE(Exists(recycle + "\\own.txt"));
    EXPECT_TRUE(outsideIntact());

    // A "*.tse" junction among the temporary files.
    CString temp = dir / "temp";
    ASSERT_TRUE(MakeFolder(temp));
    ASSERT_TRUE(MakeDirectoryLink(temp + "\\junction.tse", outside));
    // The result is not checked here; what matters is that the link's target keeps its files.
    DeleteTseFiles(temp);
    EXPECT_TRUE(outsideIntact());
}

TEST(FileSystemTest, DeleteTseFilesTakesOnlyTseEntries)
{
    TempFolder dir("fs");
    CString temp = dir.Path();
    ASSERT_TRUE(WriteTextFile(temp + "\\a.tse", "a"));
    ASSERT_TRUE(SetFileAttributesA(temp + "\\a.tse", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(MakeFolder(temp + "\\b.tse"));
    ASSERT_TRUE(WriteTextFile(temp + "\\b.tse\\inner.dat", "i"));
    ASSERT_TRUE(MakeFolder(temp + "\\b.tse\\nested"));
    ASSERT_TRUE(WriteTextFile(temp + "\\UPPER.TSE", "u"));
    ASSERT_TRUE(WriteTextFile(temp + "\\c.txt", "c"));
    // The 8.3 short name of this file may end in .TSE, so a wildcard search on "*.tse" can return
    // it; it must still survive.
    ASSERT_TRUE(WriteTextFile(temp + "\\report.tsexyz", "r")); // 8.3 name may end .TSE

    // A read-only file, a folder with nested contents, and an upper-case name are all removed, so
    // the match ignores case. c.txt and the folder itself stay.
    EXPECT_EQ(DeleteTseFiles(temp), 0u);
    EXPECT_FALSE(Exists(temp + "\\a.tse"));
    EXPECT_FALSE(Exists(temp + "\\b.tse"));
    EXPECT_FALSE(Exists(temp + "\\UPPER.TSE"));
    EXPECT_TRUE(Exists(temp + "\\c.txt"));
    EXPECT_TRUE(Exists(temp + "\\report.tsexyz"));
    EXPECT_TRUE(Exists(temp));

    // Nothing to delete, or no folder at all: success.
    EXPECT_EQ(DeleteTseFiles(temp), 0u);
    EXPECT_EQ(DeleteTseFiles(dir / "absent"), 0u);
}

TEST(FileSystemTest, ShellDeletesFilesAndFolders)
{
    TempFolder dir("fs");
    CString tree = dir / "tree";
    BuildTree(tree);
    ASSERT_TRUE(WriteTextFile(dir / "single.txt", "s"));

    EXPECT_TRUE(ShellDeletePath(dir / "single.txt", TRUE));
    EXPECT_FALSE(Exists(dir / "single.txt"));
    EXPECT_TRUE(ShellDeletePath(tree, TRUE));
    EXPECT_FALSE(Exists(tree));
    EXPECT_FALSE(ShellDeletePath(dir / "gone", TRUE));
    EXPECT_FALSE(ShellDeletePath(nullptr, TRUE));
    EXPECT_FALSE(ShellDeletePath("", TRUE));
}

TEST(FileSystemTest, ScratchFolderIsResetFromAnyThread)
{
    TempFolder dir("fs");
    // The user's temporary folder comes from TMP: point it at this test's.
    char previousTmp[MAX_PATH] = {};
    // TMP is saved here and restored at the end; if it was unset (hadTmp is 0), passing nullptr
    // removes it again.
    DWORD hadTmp = GetEnvironmentVariableA("TMP", previousTmp, MAX_PATH);
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", dir.Path()));

    // The scratch folder is "ov_temp" under the folder that TMP names.
    CString scratch = GetTempFolder();
    EXPECT_STREQ(scratch, dir / "ov_temp");

    char directoryBefore[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, directoryBefore);

    // Missing before: made.
    std::thread([] { ResetTempFolder(); }).join();
    EXPECT_EQ(IsFolderOrMissing(scratch), 16u);

    // Full before: emptied.
    BuildTree(scratch + "\\work");
    ASSERT_TRUE(WriteTextFile(scratch + "\\left.tmp", "l"));
    int result = -1;
    std::thread([&] { result = ResetTempFolder(); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(IsFolderOrMissing(scratch), 16u);
    EXPECT_EQ(CountEntries(scratch), 0);
    EXPECT_FALSE(Exists(scratch + "\\work"));

    // Resetting must not leave the process's current directory changed.
    char directoryAfter[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, directoryAfter);
    EXPECT_STREQ(directoryAfter, directoryBefore);

    SetEnvironmentVariableA("TMP", hadTmp ? previousTmp : nullptr);
}

TEST(FileSystemPaths, AbsoluteFolderAndInside)
{
    // Only drive roots and "\\server\share" forms count as absolute, with or without a trailing
    // backslash. Relative, drive-relative, rooted-without-drive, server-only, "\\?\" and "\\.\"
    // forms are rejected, as is an empty share component.
    for (const char* good : {"C:\\", "d:\\Backup\\", "\\\\srv\\share\\", "\\\\srv\\share"})
        EXPECT_TRUE(IsAbsoluteFolderPath(good)) << good;
    for (const char* bad : {"", "Backup\\", "C:Backup\\", "\\Backup\\", "\\\\srv\\", "\\\\srv",
                            "\\\\?\\C:\\x\\", "\\\\.\\C:\\", "\\\\srv\\\\x"})
        EXPECT_FALSE(IsAbsoluteFolderPath(bad)) << bad;

    // The comparison ignores case and works on whole components: "Backups" is not inside "Backup",
    // and a parent is not inside its child.
    EXPECT_TRUE(IsSameOrInside("C:\\Data\\Backup", "c:\\data\\backup"));
    EXPECT_TRUE(IsSameOrInside("C:\\Data\\Backup\\x.txt", "C:\\Data\\Backup"));
    EXPECT_FALSE(IsSameOrInside("C:\\Data\\Backups", "C:\\Data\\Backup"));
    EXPECT_FALSE(IsSameOrInside("C:\\Data", "C:\\Data\\Backup"));
}
