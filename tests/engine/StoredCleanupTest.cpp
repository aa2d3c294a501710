// The clean-up at the end of a backup run (engine/StoredCleanup.h), end to
// end on the backup worker (BackupRunFixture.h): it deletes the copies of
// sources this run found gone, logs each deletion, and keeps everything it
// did not look at: a renamed item's tree, other machines' trees, unchecked
// items, and whatever lies below a folder the run could not list whole.
#include "BackupRunFixture.h"
#include "engine/DestinationTree.h"
#include "engine/FileWalk.h"
#include "engine/StoredCleanup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The listing that fails, played through the listing seam: the pattern,
// the system's code, and the entries read before the failure (none: the
// folder cannot be listed, as access denied, which Wine never says; some:
// the listing broke off, as on a share that drops in the middle).
CString g_failing;
DWORD g_failure = 0;
size_t g_readBeforeFailure = 0;
void FailListing(const char* pattern, std::vector<WalkEntry>& entries, size_t first,
                 ListingResult& result)
{
    if (g_failing.CompareNoCase(pattern) != 0 ||
        (g_readBeforeFailure > 0 && entries.size() <= first + g_readBeforeFailure))
        return;
    entries.resize(first + g_readBeforeFailure);
    result.end = ListingResult::Failed;
    result.error = g_failure;
    result.brokeOff = g_readBeforeFailure > 0;
}

class StoredCleanupTest : public BackupRunFixture
{
protected:
    // A run in which the listing of `pattern` fails with the code after
    // `readBefore` entries (FailListing).
    int RunFailingListing(const CString& pattern, DWORD error, size_t readBefore)
    {
        g_failing = pattern;
        g_failure = error;
        g_readBeforeFailure = readBefore;
        SetListingHook(FailListing);
        const int outcome = Run();
        SetListingHook(nullptr);
        return outcome;
    }

    // Every file and folder under the stored tree, by path.
    std::set<std::string> StoredEntries()
    {
        std::set<std::string> entries;
        const std::atomic<LONG> running{1};
        WalkBreadthFirst(
            Tree() + "*.*", running, [] { return true; }, [](size_t) {},
            [&entries](size_t, const WalkEntry& entry)
            {
                entries.insert(std::string(entry.path));
                return true;
            });
        return entries;
    }

    // The log's lines that start with the text.
    std::vector<std::string> LogLines(const char* start)
    {
        std::vector<std::string> lines;
        const CString log = LogText();
        for (int at = log.Find(start); at != -1; at = log.Find(start, at + 1))
        {
            const int end = log.Find("\r\n", at);
            lines.push_back(std::string(log.Mid(at, end - at)));
        }
        return lines;
    }

    static std::string DeletedLine(const CString& source, const CString& stored)
    {
        CString line;
        line.Format(kDeletedCopyLine, static_cast<const char*>(source),
                    static_cast<const char*>(stored));
        return std::string(line.Left(line.GetLength() - 4));
    }
};

TEST_F(StoredCleanupTest, CopiesOfDeletedSourcesGoEachLoggedAndEverythingElseStays)
{
    const std::vector<CString> entries = MakeTree();
    const CString other = m_folder / "other";
    ASSERT_TRUE(MakeFolder(other));
    ASSERT_TRUE(WriteTextFile(other + "\\kept.txt", "kept"));
    ASSERT_TRUE(WriteTextFile(other + "\\gone later.txt", "kept too"));
    AddSource(m_source);
    AddSource(other);
    AddSource("http://www.example.com", PROFILE_ITEM_DATABASE);
    CRecordingDump dump;
    m_context.databaseDump = &dump;
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(dump.dumped, std::vector<std::string>{"http://www.example.com"});
    ASSERT_NE(GetFileAttributesA(Stored(other + "\\kept.txt")), INVALID_FILE_ATTRIBUTES);

    // Deleted since: a file, a folder with everything in it, and a read-only
    // file. A stored temporary file left by a crash has no source either.
    ASSERT_TRUE(DeleteFileA(m_source + "\\plain.txt"));
    ASSERT_TRUE(SetFileAttributesA(m_source + "\\read only.txt", FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(DeleteFileA(m_source + "\\read only.txt"));
    RemoveTree(m_source + "\\sub dir");
    const CString crashed = Stored(m_source) + "\\~bw1234.tmp";
    ASSERT_TRUE(WriteTextFile(crashed, "half"));
    // Unchecked, its source file deleted: the run did not look at it, so
    // its copy stays.
    Uncheck(other);
    ASSERT_TRUE(DeleteFileA(other + "\\gone later.txt"));
    m_context.databaseDump = nullptr;

    ASSERT_EQ(Run(), kBackupCompleted);
    const std::set<std::string> gone{std::string(m_source + "\\plain.txt"),
                                     std::string(m_source + "\\read only.txt"),
                                     std::string(m_source + "\\sub dir\\")};
    for (const CString& entry : entries)
    {
        const bool deleted =
            gone.count(std::string(entry)) || entry.Find("\\sub dir\\") == m_source.GetLength();
        EXPECT_EQ(GetFileAttributesA(Stored(Item(entry))) == INVALID_FILE_ATTRIBUTES, deleted)
            << static_cast<const char*>(entry);
    }
    EXPECT_EQ(GetFileAttributesA(crashed), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(Stored(other + "\\kept.txt")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadTextFile(Stored(other + "\\gone later.txt")), "kept too");
    EXPECT_NE(GetFileAttributesA(Tree() + "C"), INVALID_FILE_ATTRIBUTES);

    // A line per deleted file and per top-most deleted folder, none for
    // what lay inside that folder.
    const std::vector<std::string> lines = LogLines("Stored copy deleted");
    const std::set<std::string> expected{
        DeletedLine(m_source + "\\plain.txt", Stored(m_source + "\\plain.txt")),
        DeletedLine(m_source + "\\read only.txt", Stored(m_source + "\\read only.txt")),
        DeletedLine(m_source + "\\sub dir", Stored(m_source + "\\sub dir")),
        DeletedLine(m_source + "\\~bw1234.tmp", crashed)};
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    EXPECT_EQ(lines.size(), expected.size());
    // A web-site row with no dump built in is not backed up, and says so.
    EXPECT_EQ(m_context.GetDisplay().errors, 1);
    EXPECT_NE(LogText().Find("Error at: http://www.example.com"), -1);
}

// The folder of a checked item renamed away: an error, as a missing source
// is, and every stored copy of it stays, which the log says.
TEST_F(StoredCleanupTest, ARenamedItemIsAnErrorAndKeepsEveryStoredCopy)
{
    MakeTree();
    AddSource(m_source);
    ASSERT_EQ(Run(), kBackupCompleted);
    const std::set<std::string> before = StoredEntries();
    ASSERT_GE(before.size(), 15u);

    ASSERT_TRUE(MoveFileA(m_source, m_source + "-2026"));
    m_local.TakeStored();
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(StoredEntries(), before);
    const RunDisplay shown = m_context.GetDisplay();
    EXPECT_EQ(shown.errors, 1);
    EXPECT_EQ(shown.processedFiles, 1);
    EXPECT_TRUE(m_local.TakeStored().empty());
    const CString log = LogText();
    EXPECT_NE(log.Find(CString("Error at: ") + m_source + "\r\n"), -1) << static_cast<const char*>(log);
    CString kept;
    kept.Format(kMissingKeptLine, static_cast<const char*>(m_source));
    EXPECT_NE(log.Find(kept), -1) << static_cast<const char*>(log);
    EXPECT_EQ(log.Find("Stored copy deleted"), -1);

    // Back under its name: nothing changed, nothing stored, no error.
    ASSERT_TRUE(MoveFileA(m_source + "-2026", m_source));
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
    EXPECT_TRUE(m_local.TakeStored().empty());
    EXPECT_EQ(StoredEntries(), before);
}

// Stored trees the run did not look at stay, whatever their sources: a
// path this machine does not have on a drive it has (another machine's
// user), a drive letter it does not have, a share that does not answer.
TEST_F(StoredCleanupTest, TreesOfOtherMachinesAndOfAMissingDriveLetterStay)
{
    MakeTree();
    AddSource(m_source);
    char letter = 0;
    const DWORD drives = GetLogicalDrives();
    for (char c = 'Y'; c > 'D' && !letter; --c)
        if (!(drives & (1u << (c - 'A'))))
            letter = c;
    ASSERT_NE(letter, 0);
    const CString otherUser = Stored(m_folder / "Users\\another machine's user\\f.txt");
    const CString driveCopy = Tree() + CString(letter, 1) + "\\data\\f.txt";
    const CString shareCopy = Tree() + kNetworkMarker + "nosuchserver\\share\\f.txt";
    for (const CString& copy : {otherUser, driveCopy, shareCopy})
    {
        ASSERT_TRUE(CreateFolderPath(copy));
        ASSERT_TRUE(WriteTextFile(copy, "only copy"));
    }

    ASSERT_EQ(Run(), kBackupCompleted);
    ASSERT_EQ(Run(), kBackupCompleted);
    for (const CString& copy : {otherUser, driveCopy, shareCopy})
        EXPECT_EQ(ReadTextFile(copy), "only copy") << static_cast<const char*>(copy);
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
    EXPECT_EQ(LogText().Find("Stored copy deleted"), -1);

    // The drive in the profile, unplugged: an error, and its copies stay.
    const CString unplugged = CString(letter, 1) + ":\\data";
    AddSource(unplugged);
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(m_context.GetDisplay().errors, 1);
    EXPECT_EQ(ReadTextFile(driveCopy), "only copy");
    const CString log = LogText();
    EXPECT_NE(log.Find(CString("Error at: ") + unplugged + "\r\n"), -1) << static_cast<const char*>(log);
    CString kept;
    kept.Format(kUnreachableKeptLine, static_cast<const char*>(CString(letter, 1) + ":\\"));
    EXPECT_NE(log.Find(kept), -1) << static_cast<const char*>(log);
}

// A folder the run cannot list is counted, and nothing below it is
// deleted; the rest of the item is cleaned as usual.
TEST_F(StoredCleanupTest, AFolderThatCannotBeListedIsCountedAndKeepsItsCopies)
{
    MakeTree();
    AddSource(m_source);
    ASSERT_EQ(Run(), kBackupCompleted);
    // Deleted since: one file in the folder that will not list, one below
    // it, one at the top.
    const CString inside = m_source + "\\sub dir\\nested.txt";
    const CString below = m_source + "\\sub dir\\deeper\\x.y.z";
    const CString top = m_source + "\\plain.txt";
    ASSERT_TRUE(DeleteFileA(inside));
    ASSERT_TRUE(SetFileAttributesA(below, FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(DeleteFileA(below));
    ASSERT_TRUE(DeleteFileA(top));

    ASSERT_EQ(RunFailingListing(m_source + "\\sub dir\\*.*", ERROR_ACCESS_DENIED, 0),
              kBackupCompleted);
    EXPECT_EQ(m_context.GetDisplay().errors, 1);
    EXPECT_NE(GetFileAttributesA(Stored(inside)), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(Stored(below)), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(Stored(top)), INVALID_FILE_ATTRIBUTES);
    CString reason;
    reason.FormatErrorMessage(ERROR_ACCESS_DENIED);
    reason.Trim();
    if (reason[reason.GetLength() - 1] == '.')
        reason.Truncate(reason.GetLength() - 1);
    CString line;
    line.Format(kUnlistedLine, static_cast<const char*>(reason),
                static_cast<const char*>(m_source + "\\sub dir"));
    EXPECT_NE(LogText().Find(line), -1) << static_cast<const char*>(LogText());
}

// A listing that breaks off: counted, and none of its folder's copies is
// deleted, not even those of entries it never reached.
TEST_F(StoredCleanupTest, AListingThatBreaksOffKeepsEveryCopyOfItsFolder)
{
    MakeFlatSource(10);
    ASSERT_EQ(Run(), kBackupCompleted);
    for (int i = 0; i < 10; i += 3)
    {
        CString name;
        name.Format("\\file%02d.txt", i);
        ASSERT_TRUE(DeleteFileA(m_source + name));
    }
    ASSERT_EQ(RunFailingListing(m_source + "\\*.*", ERROR_NETNAME_DELETED, 2), kBackupCompleted);
    EXPECT_EQ(m_context.GetDisplay().errors, 1);
    for (int i = 0; i < 10; ++i)
    {
        CString name;
        name.Format("\\file%02d.txt", i);
        EXPECT_NE(GetFileAttributesA(Stored(m_source + name)), INVALID_FILE_ATTRIBUTES) << i;
    }
    EXPECT_NE(LogText().Find("Not backed up whole, the folder's listing broke off ("), -1);
    EXPECT_EQ(LogText().Find("Stored copy deleted"), -1);

    // Listed whole again: the copies of the deleted files go.
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
    EXPECT_EQ(LogLines("Stored copy deleted").size(), 4u);
}

// Past kNamedDeletions deletions of one item, a count; an item inside
// another is cleaned with it and logs nothing twice.
TEST_F(StoredCleanupTest, ManyDeletionsOfAnItemAreCountedOnce)
{
    const CString inner = m_source + "\\inner";
    ASSERT_TRUE(MakeFolder(m_source));
    ASSERT_TRUE(MakeFolder(inner));
    for (int i = 0; i < 150; ++i)
    {
        CString name;
        name.Format("\\f%03d.txt", i);
        ASSERT_TRUE(WriteTextFile(inner + name, "x"));
    }
    AddSource(m_source);
    AddSource(inner);
    ASSERT_EQ(Run(), kBackupCompleted);
    for (int i = 0; i < 150; ++i)
    {
        CString name;
        name.Format("\\f%03d.txt", i);
        ASSERT_TRUE(DeleteFileA(inner + name));
    }
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(LogLines("Stored copy deleted").size(), static_cast<size_t>(kNamedDeletions));
    CString count;
    count.Format(kDeletedCountLine, static_cast<const char*>(m_source + "\\"), 150,
                 kNamedDeletions);
    const std::vector<std::string> counts = LogLines("Stored copies deleted under ");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0] + "\r\n\r\n", std::string(count));
    for (int i = 0; i < 150; ++i)
    {
        CString name;
        name.Format("\\f%03d.txt", i);
        EXPECT_EQ(GetFileAttributesA(Stored(inner + name)), INVALID_FILE_ATTRIBUTES) << i;
    }
    EXPECT_NE(GetFileAttributesA(Stored(inner)), INVALID_FILE_ATTRIBUTES);
}

// The listings of the stored tree a run makes, by pattern.
CString g_storedTree;
std::map<std::string, int> g_storedListings;
void CountStoredListings(const char* pattern, std::vector<WalkEntry>&, size_t, ListingResult&)
{
    if (_strnicmp(pattern, g_storedTree, g_storedTree.GetLength()) == 0)
        ++g_storedListings[pattern];
}

// A run with nothing changed lists each stored folder once: its decisions
// list the folders their files are looked for in, and the clean-up takes
// those listings rather than list them again.
TEST_F(StoredCleanupTest, ARunListsEachStoredFolderOnce)
{
    MakeTree();
    AddSource(m_source);
    ASSERT_EQ(Run(), kBackupCompleted);
    g_storedTree = Tree();
    g_storedListings.clear();
    SetListingHook(CountStoredListings);
    ASSERT_EQ(Run(), kBackupCompleted);
    SetListingHook(nullptr);
    EXPECT_GE(g_storedListings.size(), 4u);
    for (const auto& listing : g_storedListings)
        EXPECT_EQ(listing.second, 1) << listing.first;
    EXPECT_EQ(g_storedListings.count(std::string(Stored(m_source)) + "\\*.*"), 1u);
}

// A stored folder replaced by a link to a folder of the user's own (another
// user's planted link, here a Unix link, Wine's stand-in for a junction)
// between two runs: the clean-up names it and deletes nothing where it
// leads, though the source folder lacks every name there; a restore of the
// stored tree reads nothing through it.
TEST_F(StoredCleanupTest, ALinkInPlaceOfAStoredFolderKeepsEveryFileItLeadsTo)
{
    // Stores as the service does: through a tree walked by handles, which
    // refuses a link on the way.
    CDirectFileService service;
    BackupFileServices services{service, service};
    m_context.services = &services;
    MakeTree();
    AddSource(m_source);
    ASSERT_EQ(Run(), kBackupCompleted);
    const CString documents = m_folder / "documents";
    ASSERT_TRUE(MakeFolder(documents));
    ASSERT_TRUE(WriteTextFile(documents + "\\letter.txt", "the user's own letter"));
    ASSERT_TRUE(MakeFolder(documents + "\\drafts"));
    ASSERT_TRUE(WriteTextFile(documents + "\\drafts\\draft.txt", "a draft"));
    const CString stored = Stored(m_source + "\\sub dir");
    ASSERT_TRUE(::MoveFileA(stored, stored + " aside"));
    ASSERT_TRUE(MakeDirectoryLink(stored, documents));

    EXPECT_EQ(Run(), kBackupCompleted);
    EXPECT_STREQ(ReadTextFile(documents + "\\letter.txt"), "the user's own letter");
    EXPECT_STREQ(ReadTextFile(documents + "\\drafts\\draft.txt"), "a draft");
    EXPECT_EQ(::GetFileAttributesA(documents + "\\nested.txt"), INVALID_FILE_ATTRIBUTES);
    // The source folder was listed whole and lacks both: the run met the
    // link and left it.
    CString line;
    line.Format(kCopyBehindLinkLine, static_cast<const char*>(stored));
    EXPECT_GE(LogText().Find(line.Left(line.GetLength() - 4)), 0) << LogText();

    CInProcessRestore restore;
    CRunContext& context = m_context;
    context.restoreService = &restore;
    context.whatPath = Stored(m_source);
    context.wherePath = m_folder / "restored";
    ASSERT_EQ(context.StartRestore(), RunStart::Started);
    ASSERT_EQ(::WaitForSingleObject(context.restoreWorker.GetThreadHandle(), 120000),
              WAIT_OBJECT_0);
    context.restoreWorker.StopIfRunning();
    const CString restored = StoredCopyPath(m_folder / "restored\\", Stored(m_source));
    EXPECT_STREQ(ReadTextFile(restored + "\\plain.txt"), ReadTextFile(m_source + "\\plain.txt"));
    EXPECT_EQ(::GetFileAttributesA(restored + "\\sub dir\\letter.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetFileAttributesA(restored + "\\sub dir\\drafts"), INVALID_FILE_ATTRIBUTES);
    EXPECT_GE(context.GetDisplay().restoreFailed, 1);
    CString named;
    named.Format(kLinkNotFollowedLine, static_cast<const char*>(stored));
    EXPECT_GE(LogText().Find(named.Left(named.GetLength() - 4)), 0) << LogText();
}
} // namespace
