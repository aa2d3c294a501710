// The backup run's test fixture, shared by the test files of the run
// (BackupRunTest.cpp, BackupWalkTest.cpp, StoredCleanupTest.cpp): a
// temporary source tree backed up on the backup worker into a temporary
// destination, with the stores done in this process by the same transfer
// the service runs (or through a fake pipe), the end message taken from a
// message-only window. Each file derives a suite of its own from
// BackupRunFixture.
#ifndef BRINDLEWOX_TESTS_ENGINE_BACKUPRUNFIXTURE_H
#define BRINDLEWOX_TESTS_ENGINE_BACKUPRUNFIXTURE_H

#include "engine/BackupCache.h"
#include "engine/DestinationTree.h"
#include "engine/BackupRun.h"
#include "engine/FileStoreService.h"
#include "engine/LogFile.h"
#include "engine/PipeClient.h"
#include "engine/RestoreRun.h"
#include "engine/SqlDB.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"
#include "EngineTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

constexpr const char* kPassword = "s3cret-pass'word";

// Stores as the service does (TransferFile at the stored path), records
// what it stored, on which threads and at which priority, how many stores
// were under way at once, and can be made slow or made to fail one file.
// The run's store workers call it from several threads at once.
class CRecordingService : public IFileStoreService
{
public:
    bool GetFileStamp(const char* path, CString& stamp) override
    {
        ++stamps;
        return m_direct.GetFileStamp(path, stamp);
    }
    bool StoreFile(const char* source, const char* treeRoot, int compress, int encrypt,
                   const char* password, StoredContent& content) override
    {
        const int now = ++inFlight;
        for (int seen = maxInFlight.load(); now > seen && !maxInFlight.compare_exchange_weak(seen, now);)
        {
        }
        ++begun;
        if (delayMs)
            Sleep(delayMs);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stored.push_back(source);
            m_threads.insert(GetCurrentThreadId());
            m_priorities.insert(GetThreadPriority(GetCurrentThread()));
        }
        const bool stored = failing != source &&
                            m_direct.StoreFile(source, treeRoot, compress, encrypt, password, content);
        ++storeCount;
        --inFlight;
        return stored;
    }

    void LetGo() override { m_direct.LetGo(); }

    std::set<std::string> TakeStored()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::set<std::string> stored(m_stored.begin(), m_stored.end());
        m_stored.clear();
        return stored;
    }
    // Every store request, the same file as often as it was asked for.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stored;
    }
    std::set<DWORD> Threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    std::set<int> Priorities()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_priorities;
    }

    std::atomic<int> stamps{0};
    std::atomic<int> begun{0};      // stores begun
    std::atomic<int> storeCount{0}; // stores ended
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    DWORD delayMs = 0;
    // A source whose store fails (set before the run).
    std::string failing;

private:
    CDirectFileService m_direct;
    std::mutex m_mutex;
    std::vector<std::string> m_stored;
    std::set<DWORD> m_threads;
    std::set<int> m_priorities;
};

// Restores in this process as the service would (the same transfer, the
// same checks), and keeps the forms each file was asked in.
class CInProcessRestore : public IFileRestoreService
{
public:
    int RestoreFile(const CString& storedPath, const CString& targetRoot, BOOL compress,
                    BOOL encrypt, const CString& password, HANDLE, HANDLE, bool& sent,
                    const ContentCheck* expected, int expectedCount, int ownersFrom) override
    {
        sent = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            asked.insert(std::string(storedPath) + (compress ? " bz2" : "") +
                         (encrypt ? " rc4:" + std::string(password) : ""));
        }
        // The stored copy read through a tree that follows no link, as the
        // service reads it.
        CDestinationTree tree("", nullptr);
        tree.SetMakesMissing(false);
        std::vector<BYTE> user;
        if (ownersFrom > 0 && ReadProcessUser(user))
            tree.WeighOwnersFrom(storedPath.Left(ownersFrom), user.data());
        CTransferSource opened;
        bool damaged = false;
        TransferCheck check;
        for (int i = 0; i < expectedCount; ++i)
            check.Expect(expected[i]);
        const bool restored =
            opened.OpenThrough(tree, storedPath) &&
            TransferFromSource(opened, StoredCopyPath(targetRoot, storedPath), compress, encrypt,
                               password, kTransferRestore, &damaged, &check);
        if (restored)
            return kPipeDone;
        if (damaged)
            return kPipeDamaged;
        return tree.LastRefusal() == CDestinationTree::Refusal::Owner ? kPipeForeign : kPipeFailed;
    }
    std::set<std::string> asked;

private:
    std::mutex m_mutex;
};

class CRecordingDump : public IDatabaseDump
{
public:
    void RunDatabaseBackups(const ProfileItem& item) override
    {
        dumped.push_back(std::string(item.path));
    }
    std::vector<std::string> dumped;
};

// Old times, one a file, so a store that lost them shows.
inline void SetOldTime(const CString& path, WORD day)
{
    SYSTEMTIME when = {2011, 6, 0, day, 9, 15, 30, 250};
    FILETIME written;
    SystemTimeToFileTime(&when, &written);
    HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

inline std::string Content(int index, size_t size)
{
    std::string bytes(size, '\0');
    unsigned state = 2166136261u ^ static_cast<unsigned>(index);
    for (char& c : bytes)
    {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

class BackupRunFixture : public ::testing::Test
{
protected:
    struct TreeFile
    {
        const char* name;
        size_t size;
        DWORD attributes;
    };

    BackupRunFixture() : m_folder("backup-run"), m_log(m_folder.Path())
    {
        m_source = m_folder / "source";
        m_destination = m_folder / "dest\\";
        m_context.profilePath = m_folder / "profile.prb";
        m_context.log = &m_log;
        m_context.destination = m_destination;
        m_context.services = &m_services;
        m_window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                   nullptr);
        m_context.window = m_window;
        CProfileDB(m_context.profilePath).CreateIfMissing();
        SaveSettings(m_destination, 0, 0);
    }

    ~BackupRunFixture() override { DestroyWindow(m_window); }

    void SaveSettings(const CString& destination, int compress, int encrypt)
    {
        CProfileDB profile(m_context.profilePath);
        CArray<ProfileItem> items;
        profile.LoadItems(items);
        CSimpleArray<ProfileCheck> checks;
        for (int i = 0; i < items.GetSize(); ++i)
            checks.Add(ProfileCheck{items[i].id, items[i].checked});
        profile.Save(checks, destination, compress != 0, encrypt != 0, 0);
        profile.SavePassword(kPassword);
    }

    void AddSource(const CString& path, int type = PROFILE_ITEM_FILES)
    {
        ProfileItem item;
        item.type = type;
        item.path = path;
        CProfileDB(m_context.profilePath).AddItem(item);
    }

    void Uncheck(const CString& path)
    {
        CProfileDB profile(m_context.profilePath);
        CArray<ProfileItem> items;
        profile.LoadItems(items);
        CSimpleArray<ProfileCheck> checks;
        for (int i = 0; i < items.GetSize(); ++i)
            checks.Add(ProfileCheck{items[i].id, items[i].path != path && items[i].checked});
        ProfileSettings settings;
        profile.LoadSettings(settings);
        profile.Save(checks, settings.destination, settings.compress, settings.encrypt, 0);
    }

    // The test tree: nested and empty folders, read-only and hidden files,
    // names with blanks, apostrophes and dots, and a link to a folder
    // outside the tree. Returns every entry below the source as the walk
    // lists it (folders with a backslash), the link excepted.
    std::vector<CString> MakeTree()
    {
        static const char* const folders[] = {"sub dir", "sub dir\\deeper", "empty folder",
                                              "a.b.c"};
        static const TreeFile files[] = {
            {"plain.txt", 40, 0},
            {"it's a file.txt", 100, 0},
            {"name with spaces.txt", 7, 0},
            {"..dots.txt", 3, 0},
            {"many.dots.in.name.txt", 20, 0},
            {"read only.txt", 17, FILE_ATTRIBUTE_READONLY},
            {"hidden.txt", 18, FILE_ATTRIBUTE_HIDDEN},
            {"big.bin", 3 * 16384 + 5, 0},
            {"empty.dat", 0, 0},
            {"sub dir\\nested.txt", 16384, 0},
            {"sub dir\\deeper\\x.y.z", 20000, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
            {"a.b.c\\it's.deep", 5, 0},
        };
        std::vector<CString> entries;
        EXPECT_TRUE(MakeFolder(m_source));
        for (const char* folder : folders)
        {
            EXPECT_TRUE(MakeFolder(m_source + "\\" + folder));
            entries.push_back(m_source + "\\" + folder + "\\");
        }
        int index = 0;
        for (const TreeFile& file : files)
        {
            const CString path = m_source + "\\" + file.name;
            EXPECT_TRUE(WriteBytes(path, Content(index, file.size)));
            SetOldTime(path, static_cast<WORD>(1 + index++));
            if (file.attributes)
            {
                EXPECT_TRUE(SetFileAttributesA(path, file.attributes));
            }
            entries.push_back(path);
        }
        const CString outside = m_folder / "outside";
        EXPECT_TRUE(MakeFolder(outside));
        EXPECT_TRUE(WriteTextFile(outside + "\\outside.txt", "not in the tree"));
        EXPECT_TRUE(MakeDirectoryLink(m_source + "\\link", outside));
        return entries;
    }

    // A source of `count` small files in one folder, in the profile.
    void MakeFlatSource(int count)
    {
        ASSERT_TRUE(MakeFolder(m_source));
        for (int i = 0; i < count; ++i)
        {
            CString name;
            name.Format("\\file%02d.txt", i);
            ASSERT_TRUE(WriteTextFile(m_source + name, "x"));
        }
        AddSource(m_source);
    }

    // Runs the backup on its worker to its end and returns the outcome the
    // end message carried (-1: no message).
    int Run(bool scheduled = false)
    {
        EXPECT_EQ(m_context.StartBackup(scheduled), RunStart::Started);
        EXPECT_EQ(m_context.engineBusy.load(), 1);
        // No thread is held when the run had ended before its start looked.
        const HANDLE thread = m_context.backupWorker.GetThreadHandle();
        if (thread != nullptr)
        {
            EXPECT_EQ(WaitForSingleObject(thread, 120000), WAIT_OBJECT_0);
        }
        return Collect();
    }

    int Collect()
    {
        MSG message;
        const bool posted =
            PeekMessageA(&message, m_window, WM_BACKUP_FINISHED, WM_BACKUP_FINISHED, PM_REMOVE);
        m_context.CollectBackup();
        return posted ? static_cast<int>(message.wParam) : -1;
    }

    CString Tree() const { return m_destination + "Files\\"; }
    CString Stored(const CString& source) const { return StoredCopyPath(Tree(), source); }
    static CString Item(const CString& entry)
    {
        return entry[entry.GetLength() - 1] == '\\' ? entry.Left(entry.GetLength() - 1) : entry;
    }
    CString LogText() { return ReadTextFile(m_log.GetCurrentFileName()); }

    int CacheRows()
    {
        CSqlDB cache;
        cache.Open(GetCacheFilePath(m_destination));
        return cache.Query("SELECT count(*) FROM backup_cache;").GetFieldInt(0);
    }

    TempFolder m_folder;
    CLogFile m_log;
    CString m_source;
    CString m_destination;
    CRecordingService m_local;
    CRecordingService m_network;
    BackupFileServices m_services{m_local, m_network};
    HWND m_window;
    CRunContext m_context;
};

#endif
