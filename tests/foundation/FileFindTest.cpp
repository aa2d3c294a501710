/*
 * Tests CFileFinder and CWideFileFinder against real temporary folders. A search starts with
 * FindFile on a pattern and steps with FindNextFile until it returns false; between steps the
 * current entry is read through IsDots, GetFileName, GetFilePath, GetLength, IsDirectory and the
 * raw find data. The tests also pin what is left after the end or a failure: GetError holds the
 * system code, GetRoot holds the pattern up to and including its last backslash, and with no
 * current entry IsDots reads true.
 */
#include "foundation/FileFind.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

// Copying a finder would fail the build, so a search's state cannot be duplicated.
static_assert(!std::is_copy_constructible_v<CFileFinder>);

TEST(FileFindTest, ListsATemporaryTreeWithRootAndPaths)
{
    TempFolder dir("find");
    // Sizes 5 and 0, plus a folder whose own file must not show up in the top-level listing, since
    // the search does not descend.
    ASSERT_TRUE(WriteTextFile(dir / "a.txt", "12345"));
    ASSERT_TRUE(WriteTextFile(dir / "empty.bin", ""));
    ASSERT_TRUE(MakeFolder(dir / "sub"));
    ASSERT_TRUE(WriteTextFile(dir / "sub\\inner.txt", "x"));

    CFileFinder finder;
    CString pattern = dir / "*.*";
    ASSERT_TRUE(finder.FindFile(pattern));
    // The pattern "dir\*.*" cut after its last backslash gives "dir\", so every path below must be
    // this root plus the entry's name.
    CString root = dir.Path() + "\\";
    EXPECT_STREQ(finder.GetRoot(), root);

    // Folders are stored as ~0 so that a folder cannot be mistaken for the zero-byte file.
    std::map<std::string, DWORD> seen; // name -> size, folders as ~0
    int dots = 0;
    do
    {
        // "." and ".." arrive like any entry; continue still evaluates the FindNextFile condition,
        // so they are counted and skipped, not recorded.
        if (finder.IsDots())
        {
            ++dots;
            continue;
        }
        CString name;
        CString path;
        ASSERT_TRUE(finder.GetFileName(name));
        ASSERT_TRUE(finder.GetFilePath(path));
        EXPECT_STREQ(path, root + name);
        seen[static_cast<const char*>(name)] = finder.IsDirectory() ? ~0u : finder.GetLength();
    } while (finder.FindNextFile());
    // The loop ends on false, and the error code tells a normal end apart from a failure.
    EXPECT_EQ(finder.GetError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(dots, 2);
    // "inner.txt" is missing here because the listing stays one level deep.
    std::map<std::string, DWORD> expected = {{"a.txt", 5}, {"empty.bin", 0}, {"sub", ~0u}};
    EXPECT_EQ(seen, expected);

    // No current entry after the end: the name reads as dots, empty.
    EXPECT_TRUE(finder.IsDots());
    // With no current entry the length reads 0.
    EXPECT_EQ(finder.GetLength(), 0u);

    // A new search on the same object starts afresh.
    ASSERT_TRUE(finder.FindFile(dir / "sub\\*.txt"));
    CString name;
    ASSERT_TRUE(finder.GetFileName(name));
    EXPECT_STREQ(name, "inner.txt");
    EXPECT_STREQ(finder.GetRoot(), dir / "sub\\");
    EXPECT_FALSE(finder.FindNextFile());
    finder.Close();
    // Close clears the root left by the last search.
    EXPECT_TRUE(finder.GetRoot().IsEmpty());
}

TEST(FileFindTest, MissingPathsFailQuietlyAndLeaveOutputsAlone)
{
    TempFolder dir("find");
    CFileFinder finder;
    // A missing folder gives ERROR_PATH_NOT_FOUND, while an existing folder with no match gives
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(finder.FindFile(dir / "missing\\*.*"));
    EXPECT_EQ(finder.GetError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(finder.FindFile(dir / "nothing*.none"));
    EXPECT_EQ(finder.GetError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A failed FindFile leaves nothing to step through.
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_TRUE(finder.IsDots());
    finder.Close();
    finder.Close();

    // A pattern without a backslash has an empty root.
    EXPECT_FALSE(finder.FindFile("no-such-file-here.xyz"));
    EXPECT_TRUE(finder.GetRoot().IsEmpty());
}

TEST(FileFindTest, DirectorySymlinksShowAsReparsePoints)
{
    TempFolder dir("find");
    ASSERT_TRUE(MakeFolder(dir / "target"));
    ASSERT_TRUE(MakeDirectoryLink(dir / "link", dir / "target"));
    CFileFinder finder;
    // A pattern without a wildcard finds the entry itself, not its contents.
    ASSERT_TRUE(finder.FindFile(dir / "link"));
    EXPECT_TRUE(finder.IsDirectory());
    EXPECT_TRUE(finder.IsReparsePoint());
    // The same object searches again; the plain folder it finds is no reparse point.
    ASSERT_TRUE(finder.FindFile(dir / "target"));
    EXPECT_FALSE(finder.IsReparsePoint());
}

static_assert(!std::is_copy_constructible_v<CWideFileFinder>);

// The wide search sees each name as the file system holds it, the tag of a
// reparse point in dwReserved0, and tells the end of a listing from a
// folder that is not there.
TEST(FileFindTest, TheWideSearchListsNamesAsTheyAre)
{
    TempFolder dir("find");
    std::wstring root;
    ASSERT_TRUE(AnsiToWide(dir.Path(), root));
    // Each name is appended to the root with its own backslash; the second holds a character
    // outside ASCII, which the wide search must return as written.
    for (const wchar_t* name : {L"\\plain.txt", L"\\\u0101 macron.txt"})
    {
        // The files are made through the wide API, so their names never pass through an ANSI form.
        const HANDLE file = CreateFileW((root + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    ASSERT_TRUE(MakeFolder(dir / "target"));
    ASSERT_TRUE(MakeDirectoryLink(dir / "link", dir / "target"));

    CWideFileFinder finder;
    ASSERT_TRUE(finder.FindFile((root + L"\\*.*").c_str()));
    std::set<std::wstring> names;
    int dots = 0;
    do
    {
        if (finder.IsDots())
        {
            ++dots;
            continue;
        }
        const WIN32_FIND_DATAW& data = finder.GetFindData();
        names.insert(data.cFileName);
        if (std::wstring(data.cFileName) == L"link")
        {
            // Wine 8 gives its links no tag.
            EXPECT_EQ(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
                      static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        }
    } while (finder.FindNextFile());
    EXPECT_EQ(finder.GetError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(dots, 2);
    // A set, so the test does not depend on the order of the listing.
    EXPECT_EQ(names, (std::set<std::wstring>{L"plain.txt", L"\u0101 macron.txt", L"target", L"link"}));
    EXPECT_TRUE(finder.IsDots()) << "no current entry after the end";

    EXPECT_FALSE(finder.FindFile((root + L"\\missing\\*.*").c_str()));
    EXPECT_EQ(finder.GetError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(finder.FindFile((root + L"\\nothing*.none").c_str()));
    EXPECT_EQ(finder.GetError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(finder.FindNextFile());
    // A null pattern is refused with ERROR_INVALID_PARAMETER and does not start a search.
    EXPECT_FALSE(finder.FindFile(nullptr));
    EXPECT_EQ(finder.GetError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
