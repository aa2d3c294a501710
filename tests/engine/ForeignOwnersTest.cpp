// What another user of this machine put below a destination is never
// written through nor read as the user's: a link in place of a stored
// folder, a folder of his below Files, a copy of his, the destination
// itself rebuilt by him. The stores here are the main program's own (a
// network item's), the restores the service's transfer in this process.
// Wine keeps no owners: the programs' stand-in plays them.
#include "StoredFormsRunFixture.h"
#include "engine/FileSystem.h"
#include "tests/support/OwnerStandIns.h"

#include <gtest/gtest.h>

namespace
{
// The drive letter that plays a share (MappedDrive gives a free one).
char g_shareLetter = 0;
UINT ShareLetter(const char* root)
{
    return (root[0] & ~0x20) == g_shareLetter ? DRIVE_REMOTE : DRIVE_FIXED;
}
struct CShareLetter
{
    explicit CShareLetter(char letter)
    {
        g_shareLetter = static_cast<char>(letter & ~0x20);
        SetDriveTypeProbe(ShareLetter);
    }
    ~CShareLetter() { SetDriveTypeProbe(nullptr); }
};

class ForeignOwnersTest : public StoredFormsRunFixture
{
protected:
    static CString WithoutBackslash(const CString& folder)
    {
        return folder.Left(folder.GetLength() - (folder[folder.GetLength() - 1] == '\\' ? 1 : 0));
    }
    static bool IsEmptyFolder(const CString& folder)
    {
        WIN32_FIND_DATAA found;
        const HANDLE find = ::FindFirstFileA(folder + "\\*.*", &found);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        bool empty = true;
        do
            empty = empty && (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0);
        while (::FindNextFileA(find, &found));
        ::FindClose(find);
        return empty;
    }
    CString ErrorAt(const char* name) const
    {
        return CString(kErrorAtText) + " " + m_source + "\\" + name;
    }
};

// Another user renamed a stored folder away and put a link to his own
// folder in its place: the next run stores the changed file again and
// writes nothing through the link (neither the copy nor a folder's times),
// and it counts the file as not stored.
TEST_F(ForeignOwnersTest, AStoredFolderTurnedIntoALinkGetsNothingWrittenThroughIt)
{
    ASSERT_EQ(Backup(), 3);
    const CString sub = Stored(m_source + "\\sub");
    const CString planter = m_folder / "planter";
    ASSERT_TRUE(MakeFolder(planter));
    ASSERT_TRUE(::MoveFileA(sub, sub + " aside"));
    if (!MakeDirectoryLink(sub, planter))
        GTEST_SKIP() << "no directory links here";
    SetOldTime(planter, 3);
    WIN32_FILE_ATTRIBUTE_DATA before;
    ASSERT_TRUE(::GetFileAttributesExA(planter, GetFileExInfoStandard, &before));
    ASSERT_TRUE(WriteBytes(m_source + "\\sub\\random.bin", Content(8, 50000)));

    EXPECT_EQ(Run(), static_cast<int>(kBackupCompleted));
    EXPECT_TRUE(IsEmptyFolder(planter));
    WIN32_FILE_ATTRIBUTE_DATA after;
    ASSERT_TRUE(::GetFileAttributesExA(planter, GetFileExInfoStandard, &after));
    EXPECT_EQ(::CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
    EXPECT_GE(m_context.GetDisplay().errors, 1);
    EXPECT_GE(LogText().Find(ErrorAt("sub\\random.bin")), 0) << LogText();
}

// A stored folder that another user made below Files (before the folder
// was the user's alone) is never written into; a folder of an account this
// machine does not know (a disk from another machine) is.
TEST_F(ForeignOwnersTest, AFolderAnotherUserMadeBelowFilesIsNeverWrittenInto)
{
    ASSERT_EQ(Backup(), 3);
    const CString sub = Stored(m_source + "\\sub");
    const std::string changed = Content(8, 50000);
    ASSERT_TRUE(WriteBytes(m_source + "\\sub\\random.bin", changed));
    {
        COwnerStandIns owners;
        owners.Add(sub, kAnotherUsersSid);
        EXPECT_EQ(Run(), static_cast<int>(kBackupCompleted));
        EXPECT_TRUE(ReadBytes(sub + "\\random.bin") == m_files[1].second);
        EXPECT_EQ(m_context.GetDisplay().errors, 1);
        EXPECT_GE(LogText().Find(ErrorAt("sub\\random.bin")), 0) << LogText();
    }
    COwnerStandIns owners;
    owners.Add(sub, kUnknownAccountsSid);
    EXPECT_EQ(Run(), static_cast<int>(kBackupCompleted));
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
    EXPECT_TRUE(ReadBytes(sub + "\\random.bin") == changed);
}

// A restore reads nothing another user owns at or below the destination:
// a copy of his is logged, counted and not written while the user's own
// are restored; a destination he rebuilt in the user's place without a
// record writes nothing at all. A disk from another machine restores whole.
TEST_F(ForeignOwnersTest, ARestoreReadsNothingAnotherUserOwnsBelowTheDestination)
{
    ASSERT_EQ(Backup(), 3);
    const CString text = Stored(m_source + "\\text.txt");
    {
        COwnerStandIns owners;
        owners.Add(text, kAnotherUsersSid);
        const CString target = m_folder / "copy";
        EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed));
        EXPECT_FALSE(IsThere(Restored(target, "text.txt")));
        EXPECT_TRUE(ReadBytes(Restored(target, "sub\\random.bin")) == m_files[1].second);
        EXPECT_EQ(m_context.GetDisplay().restoreFailed, 1);
        EXPECT_GE(LogText().Find(Line(kRestoreOwnerLine, text)), 0) << LogText();
    }
    {
        COwnerStandIns owners;
        owners.Add(WithoutBackslash(m_destination), kUnknownAccountsSid).Add(text, kUnknownAccountsSid);
        const CString target = m_folder / "moved";
        EXPECT_EQ(Restore(target), static_cast<int>(kBackupCompleted));
        ExpectRestoredEqual(target);
    }
    // Rebuilt by him: his tree, no record (the profile's form is tried).
    ASSERT_TRUE(::DeleteFileA(m_destination + "Settings\\Forms.prb"));
    ::DeleteFileA(m_destination + "Settings\\FormsCopy.prb");
    COwnerStandIns owners;
    owners.Add(WithoutBackslash(m_destination), kAnotherUsersSid);
    const CString target = m_folder / "swapped";
    EXPECT_EQ(Restore(target), static_cast<int>(kBackupFailed));
    EXPECT_FALSE(IsThere(target));
    EXPECT_GE(m_context.GetDisplay().restoreFailed, 1);
    EXPECT_GE(LogText().Find(Line(kRestoreOwnerLine, Stored(m_source))), 0) << LogText();
}

// A restore to a share is this program's own, not the service's: it reads
// each copy through the same walk, owners weighed, and writes nothing of
// another user's there either.
TEST_F(ForeignOwnersTest, ARestoreToAShareReadsThroughTheSameWalk)
{
    ASSERT_EQ(Backup(), 3);
    const CString share = m_folder / "share";
    ASSERT_TRUE(MakeFolder(share));
    MappedDrive drive(share);
    ASSERT_TRUE(drive.IsActive());
    const CString text = Stored(m_source + "\\text.txt");
    COwnerStandIns owners;
    owners.Add(text, kAnotherUsersSid);
    {
        CShareLetter network(drive.Root()[0]);
        EXPECT_EQ(Restore(drive.Root() + "back"), static_cast<int>(kBackupFailed));
    }
    EXPECT_TRUE(m_restore.asked.empty());
    EXPECT_FALSE(IsThere(Restored(share + "\\back", "text.txt")));
    EXPECT_TRUE(ReadBytes(Restored(share + "\\back", "sub\\random.bin")) == m_files[1].second);
    EXPECT_EQ(m_context.GetDisplay().restoreFailed, 1);
    EXPECT_GE(LogText().Find(Line(kRestoreOwnerLine, text)), 0) << LogText();
}
} // namespace
