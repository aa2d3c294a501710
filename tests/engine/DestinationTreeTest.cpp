// The destination walked from its drive's root (CDestinationTree) under the
// transfers: links refused at every level, planted names passed over, a
// stalled rename bounded, and a store's tree made the caller's alone. Under
// Wine a Unix link to a folder stands in for a junction (Wine follows it
// whatever the open asks), and the descriptors are read from what the tree
// asks for (Wine keeps none on files).
#include "engine/DestinationTree.h"

#include "engine/FileWalk.h"
#include "engine/StoredFile.h"
#include "foundation/IoWatchdog.h"
#include "foundation/Security.h"
#include "EngineTestSupport.h"
#include "tests/support/StuckSource.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// This process's user: the caller the tests store for.
std::vector<BYTE> ProcessUser()
{
    std::vector<BYTE> user;
    CAccessToken token;
    EXPECT_TRUE(token.OpenProcess(::GetCurrentProcess(), TOKEN_QUERY));
    EXPECT_TRUE(ReadTokenInformation(token.Get(), TokenUser, user));
    return user;
}

PSID SidOf(std::vector<BYTE>& user)
{
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// A store of `source` to `destination` through the tree, as the service
// makes it.
bool StoreThrough(CDestinationTree& tree, const CString& source, const CString& destination)
{
    CDestinationScope scope(tree);
    return TransferFile(source, destination, 0, 0, "", kTransferStore);
}

// Every level the trees make or protect, with the descriptor's DACL.
std::mutex g_levelsLock;
std::map<std::string, std::string> g_levels;
void RecordLevel(const char* path, const char* sddl)
{
    std::lock_guard<std::mutex> lock(g_levelsLock);
    g_levels[path] = sddl;
}

class DestinationTreeTest : public ::testing::Test
{
protected:
    DestinationTreeTest() : m_folder("desttree"), m_user(ProcessUser())
    {
        m_source = m_folder / "source.txt";
        EXPECT_TRUE(WriteTextFile(m_source, "the source's bytes"));
        m_elsewhere = m_folder / "elsewhere";
        EXPECT_TRUE(MakeFolder(m_elsewhere));
        CDestinationTree::SetLevelObserver(RecordLevel);
    }
    ~DestinationTreeTest() override
    {
        CDestinationTree::SetLevelObserver(nullptr);
        CDestinationTree::SetRootProbe(nullptr);
        SetDestinationRenameCheck(nullptr);
    }

    bool ElsewhereIsEmpty() const
    {
        return IsEmptyFolder(m_elsewhere);
    }
    static bool IsEmptyFolder(const CString& folder)
    {
        WIN32_FIND_DATAA data;
        HANDLE find = ::FindFirstFileA(folder + "\\*", &data);
        if (find == INVALID_HANDLE_VALUE)
            return true;
        bool empty = true;
        do
            empty = empty && (std::string(data.cFileName) == "." || std::string(data.cFileName) == "..");
        while (::FindNextFileA(find, &data));
        ::FindClose(find);
        return empty;
    }

    TempFolder m_folder;
    std::vector<BYTE> m_user;
    CString m_source;
    CString m_elsewhere;
};

// A link at any level of a destination, above its tree's root or below,
// refuses the store: nothing is written where the link leads, and the
// refusal says why. Without the link the same store lands in place.
TEST_F(DestinationTreeTest, ALinkAtAnyLevelIsRefusedAndNothingWrittenThere)
{
    const char* const levels[] = {"dest", "dest\\Files", "dest\\Files\\C", "dest\\Files\\C\\deep"};
    for (size_t linked = 0; linked < 4; ++linked)
    {
        SCOPED_TRACE(levels[linked]);
        const CString base = m_folder / (std::string("run") + std::to_string(linked)).c_str();
        ASSERT_TRUE(MakeFolder(base));
        for (size_t i = 0; i < linked; ++i)
            ASSERT_TRUE(MakeFolder(base + "\\" + levels[i]));
        ASSERT_TRUE(MakeDirectoryLink(base + "\\" + levels[linked], m_elsewhere));
        const CString destination = base + "\\dest\\Files\\C\\deep\\copy.txt";

        CDestinationTree tree(base + "\\dest\\Files", SidOf(m_user));
        EXPECT_FALSE(StoreThrough(tree, m_source, destination));
        EXPECT_EQ(tree.LastRefusal(), CDestinationTree::Refusal::Link);
        EXPECT_TRUE(ElsewhereIsEmpty());
        // A folder copy is refused the same way.
        CDestinationScope scope(tree);
        EXPECT_FALSE(TransferFile(m_folder.Path(), base + "\\dest\\Files\\C\\deep\\sub", 0, 0, "",
                                  kTransferStore));
        EXPECT_TRUE(ElsewhereIsEmpty());
    }

    // A folder the tree walked before, put aside and a link put in its
    // place, is refused all the same: what was cleared was that folder.
    const CString swapped = m_folder / "swapped\\Files\\C\\deep";
    {
        CDestinationTree tree(m_folder / "swapped\\Files", SidOf(m_user));
        ASSERT_TRUE(StoreThrough(tree, m_source, swapped + "\\copy.txt"));
    }
    ASSERT_TRUE(::MoveFileA(swapped, swapped + " aside"));
    ASSERT_TRUE(MakeDirectoryLink(swapped, m_elsewhere));
    {
        CDestinationTree tree(m_folder / "swapped\\Files", SidOf(m_user));
        EXPECT_FALSE(StoreThrough(tree, m_source, swapped + "\\again.txt"));
        EXPECT_EQ(tree.LastRefusal(), CDestinationTree::Refusal::Link);
        EXPECT_TRUE(ElsewhereIsEmpty());
    }

    const CString clean = m_folder / "clean\\Files\\C\\deep\\copy.txt";
    CDestinationTree tree(m_folder / "clean\\Files", SidOf(m_user));
    ASSERT_TRUE(StoreThrough(tree, m_source, clean));
    EXPECT_STREQ(ReadTextFile(clean), "the source's bytes");
    EXPECT_EQ(tree.LastRefusal(), CDestinationTree::Refusal::None);

    // What the tree keeps off: the same store by name goes where the link
    // leads.
    const CString byName = m_folder / "byname";
    ASSERT_TRUE(MakeFolder(byName));
    ASSERT_TRUE(MakeDirectoryLink(byName + "\\dest", m_elsewhere));
    ASSERT_TRUE(TransferFile(m_source, byName + "\\dest\\copy.txt", 0, 0, "", kTransferStore));
    EXPECT_STREQ(ReadTextFile(m_elsewhere + "\\copy.txt"), "the source's bytes");
}

// The temporary file is created new: a name someone planted (a file, a
// link) is never opened nor written, the next name is taken, and the
// planted ones stay as they were.
TEST_F(DestinationTreeTest, APlantedTemporaryNameIsPassedOver)
{
    const CString folder = m_folder / "dest\\Files\\C";
    ASSERT_TRUE(CreateFolderPath(folder + "\\"));
    ASSERT_TRUE(WriteTextFile(folder + "\\~bw00777000.tmp", "planted"));
    ASSERT_TRUE(MakeDirectoryLink(folder + "\\~bw00777001.tmp", m_elsewhere));
    SetNextTemporaryNumber(0x777000);

    CDestinationTree tree(m_folder / "dest\\Files", SidOf(m_user));
    ASSERT_TRUE(StoreThrough(tree, m_source, folder + "\\copy.txt"));
    EXPECT_STREQ(ReadTextFile(folder + "\\copy.txt"), "the source's bytes");
    EXPECT_STREQ(ReadTextFile(folder + "\\~bw00777000.tmp"), "planted");
    EXPECT_TRUE(ElsewhereIsEmpty());
    EXPECT_EQ(::GetFileAttributesA(folder + "\\~bw00777002.tmp"), INVALID_FILE_ATTRIBUTES);
}

// A rename that never ends (an oplock never acknowledged on the copy in the
// way) is cut off at the thread's bound: the store fails, the earlier copy
// stays, and no temporary file is left.
TEST_F(DestinationTreeTest, AStalledRenameIsCutOffAndKeepsTheEarlierCopy)
{
    const CString folder = m_folder / "dest\\Files\\C";
    const CString copy = folder + "\\copy.txt";
    ASSERT_TRUE(CreateFolderPath(copy));
    ASSERT_TRUE(WriteTextFile(copy, "the earlier copy"));
    CStuckPipe stuck;
    g_stuck = &stuck;
    g_stuckCalls = 0;
    SetDestinationRenameCheck([](HANDLE) { return g_stuck->Wait(); });

    CDestinationTree tree(m_folder / "dest\\Files", SidOf(m_user));
    const ULONGLONG start = ::GetTickCount64();
    {
        CIoDeadlines deadlines(500);
        EXPECT_FALSE(StoreThrough(tree, m_source, copy));
        EXPECT_TRUE(deadlines.WasCutOff());
    }
    EXPECT_LT(::GetTickCount64() - start, wait_bound::kAnswerMs);
    stuck.LetGo();
    EXPECT_STREQ(ReadTextFile(copy), "the earlier copy");
    WIN32_FIND_DATAA data;
    HANDLE find = ::FindFirstFileA(folder + "\\~bw*.tmp", &data);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << data.cFileName;
    if (find != INVALID_HANDLE_VALUE)
        ::FindClose(find);
}

// What a store's tree makes at and below its root is the caller's, SYSTEM's
// and the Administrators' alone, nothing inherited; above the root it makes
// folders as the system would. A root there already is refused when it is
// another user's, and made protected when its permissions were inherited;
// on a volume without permissions nothing is asked.
TEST_F(DestinationTreeTest, AStoresTreeIsTheCallersAlone)
{
    char* caller = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidA(SidOf(m_user), &caller));
    const std::string protectedDacl =
        std::string("D:P(A;OICI;FA;;;") + caller + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    ::LocalFree(caller);
    const auto sddlOf = [](const CString& path)
    {
        std::lock_guard<std::mutex> lock(g_levelsLock);
        CString upper = path;
        upper.MakeUpper();
        const auto found = g_levels.find(std::string(upper));
        return found == g_levels.end() ? std::string("(not made)") : found->second;
    };

    const CString root = m_folder / "made\\Files";
    {
        CDestinationTree tree(root, SidOf(m_user));
        ASSERT_TRUE(StoreThrough(tree, m_source, root + "\\C\\data\\copy.txt"));
        EXPECT_TRUE(tree.FileDescriptorFor(root + "\\C\\data\\") != nullptr);
        EXPECT_TRUE(tree.FileDescriptorFor(m_folder / "made\\") == nullptr);
    }
    EXPECT_EQ(sddlOf(m_folder / "made"), "");
    for (const char* level : {"made\\Files", "made\\Files\\C", "made\\Files\\C\\data"})
    {
        const std::string sddl = sddlOf(m_folder / level);
        // The library writes the ACEs as it reads them; what counts is the
        // protection and the three trustees.
        EXPECT_EQ(sddl.rfind("D:P", 0), 0u) << level << ": " << sddl;
        EXPECT_EQ(sddl.size(), protectedDacl.size()) << level << ": " << sddl;
    }

    // A root of another user's: refused, nothing written in it.
    const CString foreign = m_folder / "foreign\\Files";
    ASSERT_TRUE(CreateFolderPath(foreign + "\\"));
    CDestinationTree::SetRootProbe(
        [](HANDLE, PSID, CDestinationTree::RootFacts& facts)
        {
            facts.ownerTrusted = false;
            return true;
        });
    {
        CDestinationTree tree(foreign, SidOf(m_user));
        EXPECT_FALSE(StoreThrough(tree, m_source, foreign + "\\C\\copy.txt"));
        EXPECT_EQ(tree.LastRefusal(), CDestinationTree::Refusal::Owner);
    }
    EXPECT_EQ(::GetFileAttributesA(foreign + "\\C"), INVALID_FILE_ATTRIBUTES);

    // A root of an earlier version's, its permissions inherited: made the
    // protected one, once.
    const CString inherited = m_folder / "inherited\\Files";
    ASSERT_TRUE(CreateFolderPath(inherited + "\\"));
    CDestinationTree::SetRootProbe(
        [](HANDLE, PSID, CDestinationTree::RootFacts& facts)
        {
            facts.protectedDacl = false;
            return true;
        });
    {
        CDestinationTree tree(inherited, SidOf(m_user));
        EXPECT_TRUE(StoreThrough(tree, m_source, inherited + "\\copy.txt"));
    }
    EXPECT_EQ(sddlOf(inherited).rfind("D:P", 0), 0u) << sddlOf(inherited);

    // A volume without permissions: nothing is asked of the root.
    const CString fat = m_folder / "fat\\Files";
    ASSERT_TRUE(CreateFolderPath(fat + "\\"));
    CDestinationTree::SetRootProbe(
        [](HANDLE, PSID, CDestinationTree::RootFacts& facts)
        {
            facts.persistentAcls = false;
            facts.ownerTrusted = false;
            facts.protectedDacl = false;
            return true;
        });
    {
        CDestinationTree tree(fat, SidOf(m_user));
        EXPECT_TRUE(StoreThrough(tree, m_source, fat + "\\copy.txt"));
    }
    EXPECT_EQ(sddlOf(fat), "(not made)");
}

// A root marked protected whose entries grant others anything is made the
// protected one all the same; a root whose owner this machine cannot look
// up (played: not trusted) is refused.
TEST_F(DestinationTreeTest, AProtectedRootGrantingOthersIsMadeTheCallersAlone)
{
    const CString root = m_folder / "granted\\Files";
    ASSERT_TRUE(CreateFolderPath(root + "\\"));
    CDestinationTree::SetRootProbe(
        [](HANDLE, PSID, CDestinationTree::RootFacts& facts)
        {
            facts.protectedDacl = true;
            facts.othersHaveEntries = true;
            return true;
        });
    {
        CDestinationTree tree(root, SidOf(m_user));
        EXPECT_TRUE(StoreThrough(tree, m_source, root + "\\copy.txt"));
    }
    std::string sddl;
    {
        std::lock_guard<std::mutex> lock(g_levelsLock);
        CString upper = root;
        upper.MakeUpper();
        sddl = g_levels[std::string(upper)];
    }
    EXPECT_EQ(sddl.rfind("D:P", 0), 0u) << sddl;
}

// One root's look stalled (a descriptor change that an oplock holds, played
// by a probe that waits) holds that root alone: a tree of another root,
// another caller's, is served meanwhile.
std::atomic<bool> g_stallRoot{false};
std::atomic<bool> g_rootStalled{false};
bool StallOneRoot(HANDLE root, PSID, CDestinationTree::RootFacts& facts)
{
    char buffer[MAX_PATH * 2];
    const DWORD length = ::GetFinalPathNameByHandleA(root, buffer, sizeof buffer, 0);
    if (length > 0 && length < sizeof buffer && CString(buffer).Find("STALLED") >= 0)
    {
        g_rootStalled = true;
        WaitUntil([] { return !g_stallRoot.load(); }, wait_bound::kAnswerMs);
    }
    facts.protectedDacl = true;
    return true;
}

TEST_F(DestinationTreeTest, AStalledRootHoldsItsOwnTurnAlone)
{
    const CString stalled = m_folder / "STALLED\\Files";
    const CString other = m_folder / "other\\Files";
    ASSERT_TRUE(CreateFolderPath(stalled + "\\"));
    ASSERT_TRUE(CreateFolderPath(other + "\\"));
    g_stallRoot = true;
    g_rootStalled = false;
    CDestinationTree::SetRootProbe(StallOneRoot);
    std::thread first([&] {
        CDestinationTree tree(stalled, SidOf(m_user));
        EXPECT_TRUE(StoreThrough(tree, m_source, stalled + "\\copy.txt"));
    });
    ASSERT_TRUE(WaitUntil([] { return g_rootStalled.load(); }, wait_bound::kAnswerMs));
    {
        CDestinationTree tree(other, SidOf(m_user));
        EXPECT_TRUE(StoreThrough(tree, m_source, other + "\\copy.txt"));
    }
    EXPECT_TRUE(g_rootStalled.load());
    EXPECT_EQ(::GetFileAttributesA(stalled + "\\copy.txt"), INVALID_FILE_ATTRIBUTES);
    g_stallRoot = false;
    first.join();
    EXPECT_STREQ(ReadTextFile(stalled + "\\copy.txt"), "the source's bytes");
}

// A deletion through a held folder deletes the entry listed and nothing
// else: never a link (here to a folder outside, whose files stay), never
// another file than the one the listing numbered.
TEST_F(DestinationTreeTest, ADeletionNeverGoesThroughALinkNorToAnotherFile)
{
    const CString folder = m_folder / "tree\\Files\\C";
    ASSERT_TRUE(CreateFolderPath(folder + "\\"));
    ASSERT_TRUE(WriteTextFile(folder + "\\a.txt", "a"));
    ASSERT_TRUE(WriteTextFile(folder + "\\b.txt", "b"));
    ASSERT_TRUE(MakeFolder(folder + "\\empty"));
    ASSERT_TRUE(WriteTextFile(m_elsewhere + "\\keep.txt", "outside"));
    ASSERT_TRUE(MakeDirectoryLink(folder + "\\link", m_elsewhere));

    CDestinationTree tree("", nullptr);
    tree.SetMakesMissing(false);
    std::vector<WalkEntry> entries;
    ListingResult listing;
    const std::atomic<LONG> running{1};
    ListHeldFolder(tree, folder + "\\", running, entries, &listing);
    ASSERT_EQ(listing.links.size(), 1u);
    EXPECT_STREQ(listing.links[0], folder + "\\link");
    std::map<std::string, LONGLONG> ids;
    for (const WalkEntry& entry : entries)
        ids[std::string(entry.ItemPath().Mid(folder.GetLength() + 1))] = entry.fileId;
    ASSERT_EQ(ids.size(), 3u);

    const HANDLE held = tree.OpenFolder(folder);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(CDestinationTree::DeleteEntry(held, "link", true, 0));
    EXPECT_STREQ(ReadTextFile(m_elsewhere + "\\keep.txt"), "outside");
    EXPECT_FALSE(CDestinationTree::DeleteEntry(held, "a.txt", false, ids["b.txt"]));
    EXPECT_TRUE(CDestinationTree::DeleteEntry(held, "a.txt", false, ids["a.txt"]));
    EXPECT_TRUE(CDestinationTree::DeleteEntry(held, "empty", true, ids["empty"]));
    EXPECT_EQ(::GetFileAttributesA(folder + "\\a.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_STREQ(ReadTextFile(folder + "\\b.txt"), "b");
    EXPECT_EQ(::GetFileAttributesA(folder + "\\empty"), INVALID_FILE_ATTRIBUTES);

    // Walking a tree that makes nothing: what is not there is not made.
    EXPECT_EQ(tree.OpenFolder(m_folder / "tree\\Files\\D\\x"), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(::GetFileAttributesA(m_folder / "tree\\Files\\D"), INVALID_FILE_ATTRIBUTES);
}

// A tree keeps the levels it opened for the next requests of its
// connection, and lets go of those a folder elsewhere does not need; each
// folder it hands out is the one asked for.
TEST_F(DestinationTreeTest, LevelsServeTheNextFoldersOfTheSameTree)
{
    CDestinationTree tree("", nullptr);
    for (const char* folder : {"a\\b\\c", "a\\b\\d", "a\\e", "a\\b\\c\\f"})
    {
        const CString path = m_folder / folder;
        ASSERT_TRUE(StoreThrough(tree, m_source, path + "\\copy.txt")) << folder;
        EXPECT_STREQ(ReadTextFile(path + "\\copy.txt"), "the source's bytes") << folder;
    }
    // A restore's tree protects nothing.
    EXPECT_TRUE(tree.FileDescriptorFor(m_folder / "a\\b") == nullptr);
}
} // namespace
