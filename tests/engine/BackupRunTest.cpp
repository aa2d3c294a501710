// The backup run end to end, headless (BackupRunFixture.h): every stored
// form, the store workers, pause and stop, the service that does not
// answer, refused destinations, the stored folders' times, the cache's
// damage and database errors; and the run's small parts (cacls lines, the
// priority table). The walk's rules are in BackupWalkTest.cpp, the
// clean-up's in StoredCleanupTest.cpp.
#include "BackupRunFixture.h"
#include "engine/FileStamp.h"
#include "engine/PipeClient.h"
#include "engine/DestinationTree.h"
#include "engine/RestoreRun.h"
#include "engine/RunDestination.h"
#include "engine/Settings.h"
#include "tests/support/FakePipeServer.h"
#include "tests/support/ServiceInThisProcess.h"
#include "tests/support/UserKeyOverride.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
class BackupRunTest : public BackupRunFixture
{
};

TEST_F(BackupRunTest, EveryFormStoresTheWholeTreeAndTheNextRunSkipsIt)
{
    const std::vector<CString> entries = MakeTree();
    AddSource(m_source);
    for (int form = 0; form < 4; ++form)
    {
        SCOPED_TRACE(form);
        const int compress = form & 2 ? 1 : 0;
        const int encrypt = form & 1 ? 1 : 0;
        m_destination = m_folder / (std::string("dest") + std::to_string(form) + "\\").c_str();
        m_context.destination = m_destination;
        SaveSettings(m_destination, compress, encrypt);

        ASSERT_EQ(Run(), kBackupCompleted);
        RunDisplay shown = m_context.GetDisplay();
        EXPECT_EQ(shown.errors, 0);
        // The source's own folder, then every entry; the link is not one.
        EXPECT_EQ(shown.processedFiles, static_cast<LONG>(entries.size() + 1));
        std::set<std::string> expected{std::string(m_source)};
        for (const CString& entry : entries)
            expected.insert(std::string(Item(entry)));
        EXPECT_EQ(m_local.TakeStored(), expected);
        // Stamps came from each file's own record, read by the run itself:
        // the service was asked none.
        EXPECT_EQ(m_local.stamps.exchange(0), 0);

        for (const CString& entry : entries)
        {
            const CString item = Item(entry);
            const CString stored = Stored(item);
            SCOPED_TRACE(static_cast<const char*>(stored));
            const DWORD attributes = GetFileAttributesA(stored);
            ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(attributes, GetFileAttributesA(item));
            if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            const CString back = m_folder / "restored.tmp";
            ASSERT_TRUE(TransferFile(stored, back, compress, encrypt, kPassword, kTransferRestore));
            EXPECT_EQ(ReadBytes(back), ReadBytes(item));
            SetFileAttributesA(back, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(back);
        }
        // The link was not followed, and is not stored.
        EXPECT_EQ(GetFileAttributesA(Stored(m_source + "\\link")), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(CacheRows(), static_cast<int>(entries.size() + 1));

        // The profile copy carries no password, not even in its free space.
        const CString copy = m_destination + "Settings\\Profile.prb";
        ProfileSettings copied;
        ASSERT_TRUE(CProfileDB(copy).LoadSettings(copied));
        EXPECT_TRUE(copied.password.IsEmpty());
        EXPECT_EQ(copied.destination, m_destination);
        EXPECT_EQ(ReadBytes(copy).find("s3cret-pass"), std::string::npos);
        ProfileSettings own;
        ASSERT_TRUE(CProfileDB(m_context.profilePath).LoadSettings(own));
        EXPECT_EQ(own.password, kPassword);

        // Nothing changed: nothing is stored again.
        ASSERT_EQ(Run(), kBackupCompleted);
        shown = m_context.GetDisplay();
        EXPECT_EQ(shown.errors, 0);
        EXPECT_EQ(shown.processedFiles, static_cast<LONG>(entries.size() + 1));
        EXPECT_EQ(m_local.TakeStored(), std::set<std::string>());
        EXPECT_EQ(m_local.stamps.exchange(0), 0);
    }
    // The log names the link each time it was not followed, and says
    // nothing else.
    CString line;
    line.Format(kLinkNotFollowedLine, static_cast<const char*>(m_source + "\\link"));
    CString log = LogText();
    for (int runs = 0; runs < 8; ++runs)
    {
        ASSERT_EQ(log.Find(line), 0) << static_cast<const char*>(log);
        log = log.Mid(line.GetLength());
    }
    EXPECT_TRUE(log.IsEmpty()) << static_cast<const char*>(log);
}

TEST_F(BackupRunTest, OnlyTheChangedFilesAreStoredAgain)
{
    MakeTree();
    AddSource(m_source);
    ASSERT_EQ(Run(), kBackupCompleted);
    m_local.TakeStored();

    const CString resized = m_source + "\\plain.txt";
    const CString touched = m_source + "\\name with spaces.txt";
    const CString protectedFile = m_source + "\\sub dir\\nested.txt";
    ASSERT_TRUE(WriteBytes(resized, "a longer text than before, and another one"));
    SetOldTime(resized, 1);
    SetOldTime(touched, 28);
    ASSERT_TRUE(SetFileAttributesA(protectedFile, FILE_ATTRIBUTE_READONLY));
    // A stored copy deleted by hand is stored again although its row is there.
    const CString lost = m_source + "\\..dots.txt";
    ASSERT_TRUE(DeleteFileA(Stored(lost)));

    ASSERT_EQ(Run(true), kBackupCompleted);
    EXPECT_EQ(m_context.scheduled.load(), 0);
    EXPECT_EQ(m_local.TakeStored(),
              (std::set<std::string>{std::string(resized), std::string(touched),
                                     std::string(protectedFile), std::string(lost)}));
    EXPECT_EQ(ReadBytes(Stored(resized)), ReadBytes(resized));
    EXPECT_EQ(GetFileAttributesA(Stored(protectedFile)), GetFileAttributesA(protectedFile));
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
}

TEST_F(BackupRunTest, APauseHoldsEveryWorkerAndTheWorkersStopEndsThem)
{
    MakeFlatSource(400);
    m_local.delayMs = 20;
    ASSERT_EQ(m_context.storeWorkers, 4);
    ASSERT_EQ(m_context.StartBackup(false), RunStart::Started);
    // A second start while one runs is refused.
    EXPECT_EQ(m_context.StartBackup(false), RunStart::BackupActive);
    ASSERT_TRUE(WaitUntil([this] { return m_local.storeCount.load() >= 12; }));

    // Pause and resume hammered: the run is never left stuck.
    for (int i = 0; i < 1000; ++i)
    {
        m_context.PauseBackup();
        m_context.ResumeBackup();
    }
    ASSERT_TRUE(m_context.PauseBackup());
    EXPECT_TRUE(m_context.IsBackupPaused());
    // Each worker may still end the file it has begun; none begins another.
    const int atPause = m_local.begun.load();
    Sleep(300);
    EXPECT_EQ(m_local.inFlight.load(), 0);
    const int held = m_local.storeCount.load();
    EXPECT_LE(held, atPause + 4);
    const LONG shown = m_context.GetDisplay().processedFiles;
    Sleep(500);
    EXPECT_EQ(m_local.begun.load(), held);
    EXPECT_EQ(m_local.storeCount.load(), held);
    EXPECT_EQ(m_context.GetDisplay().processedFiles, shown);

    ASSERT_TRUE(m_context.ResumeBackup());
    ASSERT_TRUE(WaitUntil([&] { return m_local.storeCount.load() >= held + 12; }));
    ASSERT_TRUE(m_context.PauseBackup());
    // The worker's stop while paused ends the run and every store worker.
    m_context.backupWorker.Stop();
    EXPECT_EQ(Collect(), kBackupStopped);
    EXPECT_LT(m_local.storeCount.load(), 300);
    EXPECT_EQ(m_context.engineBusy.load(), 0);
    // What was stored is counted and has its row; nothing else is.
    const RunDisplay display = m_context.GetDisplay();
    EXPECT_EQ(display.processedFiles, m_local.storeCount.load());
    EXPECT_EQ(display.errors, 0);
    EXPECT_EQ(CacheRows(), m_local.storeCount.load());
}

TEST_F(BackupRunTest, FourWorkersStoreEveryFileOnceAndTheCountsAndCacheAreExact)
{
    // 2,000 files: a flat folder of 1,500 and two levels below it.
    ASSERT_TRUE(MakeFolder(m_source));
    std::set<std::string> expected{std::string(m_source)};
    for (const char* folder : {"\\one", "\\one\\two"})
    {
        ASSERT_TRUE(MakeFolder(m_source + folder));
        expected.insert(std::string(m_source + folder));
    }
    for (int i = 0; i < 2000; ++i)
    {
        CString name;
        name.Format(i < 1500 ? "\\f%04d.txt" : i < 1800 ? "\\one\\f%04d.txt" : "\\one\\two\\f%04d.txt", i);
        ASSERT_TRUE(WriteTextFile(m_source + name, name));
        expected.insert(std::string(m_source + name));
    }
    AddSource(m_source);
    // Overlapping sources: the second one's files were stored by the first.
    AddSource(m_source + "\\one");
    m_local.delayMs = 1;
    ASSERT_EQ(Run(), kBackupCompleted);

    const std::vector<std::string> requests = m_local.Requests();
    EXPECT_EQ(requests.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()), expected);
    // Stored on the workers, four at a time at most.
    EXPECT_GE(m_local.Threads().size(), 2u);
    EXPECT_EQ(m_local.Threads().count(m_context.backupWorker.GetThreadId()), 0u);
    EXPECT_GE(m_local.maxInFlight.load(), 2);
    EXPECT_LE(m_local.maxInFlight.load(), 4);

    // Every entry counted once: 2,003 of the first source and the 502 of
    // the second (its folder and what lies in it, skipped as unchanged).
    const RunDisplay shown = m_context.GetDisplay();
    EXPECT_EQ(shown.processedFiles, static_cast<LONG>(expected.size() + 502));
    EXPECT_EQ(shown.errors, 0);
    // One row per stored file, each with the stamp the file has.
    std::set<std::string> cached;
    {
        CSqlDB cache;
        cache.Open(GetCacheFilePath(m_destination));
        for (CSqlQuery rows = cache.Query("SELECT path, attrib_val FROM backup_cache;");
             !rows.IsEof(); rows.NextRow())
        {
            const CString path = rows.GetFieldText(0);
            CString stamp;
            ASSERT_TRUE(MakeFileStamp(path, stamp)) << static_cast<const char*>(path);
            EXPECT_STREQ(rows.GetFieldText(1), stamp);
            EXPECT_TRUE(cached.insert(std::string(path)).second);
        }
    }
    EXPECT_EQ(cached, expected);
    for (const std::string& path : expected)
        EXPECT_NE(GetFileAttributesA(Stored(path.c_str())), INVALID_FILE_ATTRIBUTES) << path;

    // Nothing changed: nothing is stored again, and everything is counted.
    m_local.TakeStored();
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_TRUE(m_local.TakeStored().empty());
    EXPECT_EQ(m_context.GetDisplay().processedFiles, static_cast<LONG>(expected.size() + 502));
    EXPECT_TRUE(LogText().IsEmpty()) << static_cast<const char*>(LogText());
}

TEST_F(BackupRunTest, OneWorkersFailedStoreIsCountedAndLoggedOnce)
{
    MakeFlatSource(60);
    const CString failing = m_source + "\\file17.txt";
    m_local.failing = static_cast<const char*>(failing);
    m_local.delayMs = 2;
    ASSERT_EQ(Run(), kBackupCompleted);
    const RunDisplay shown = m_context.GetDisplay();
    EXPECT_EQ(shown.processedFiles, 61);
    EXPECT_EQ(shown.errors, 1);
    const CString log = LogText();
    const CString line = CString("Error at: ") + failing + "\r\n";
    const int first = log.Find(line);
    EXPECT_NE(first, -1) << static_cast<const char*>(log);
    EXPECT_EQ(log.Find(line, first + 1), -1);
    EXPECT_EQ(log.Find("Error at:", first + 1), -1);
    EXPECT_EQ(CacheRows(), 60);
    EXPECT_EQ(GetFileAttributesA(Stored(failing)), INVALID_FILE_ATTRIBUTES);

    // Stored once it can be: the only store of the next run.
    m_local.failing.clear();
    m_local.TakeStored();
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(m_local.TakeStored(), std::set<std::string>{std::string(failing)});
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
}

TEST_F(BackupRunTest, EveryWorkerRunsAtThePriorityOfTheSetting)
{
    MakeFlatSource(40);
    m_local.delayMs = 5;
    // Level 8: a normal process, threads below normal. The setting goes into
    // a user key of this process's own: runs of tests beside this one keep
    // their priority.
    UserKeyOverride user("priority");
    ASSERT_TRUE(user.IsActive());
    ASSERT_TRUE(WriteSettingDword(setting::PriorityLevel, 8));
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_GE(m_local.Threads().size(), 2u);
    EXPECT_EQ(m_local.Priorities(), std::set<int>{THREAD_PRIORITY_BELOW_NORMAL});
}

TEST_F(BackupRunTest, StopEndsTheRunWithoutCleanUpAndKeepsWhatWasStored)
{
    // 200 stores of 300 ms, four at a time: 15 s unless stopped.
    MakeFlatSource(200);
    const CString orphan = Stored(m_source + "\\gone.txt");
    ASSERT_TRUE(CreateFolderPath(orphan));
    ASSERT_TRUE(WriteTextFile(orphan, "gone"));
    m_local.delayMs = 300;
    ASSERT_EQ(m_context.StartBackup(false), RunStart::Started);
    ASSERT_TRUE(WaitUntil([this] { return m_local.storeCount.load() >= 8; }));
    // A paused run is let go, so it reaches its stop check.
    m_context.PauseBackup();
    const ULONGLONG stoppedAt = GetTickCount64();
    m_context.StopBackup();
    // Each worker ends the file it has begun, and no other: the run ends
    // within about one store (the limit tells a hang from a slow machine).
    ASSERT_EQ(WaitForSingleObject(m_context.backupWorker.GetThreadHandle(), 60000), WAIT_OBJECT_0);
    EXPECT_LT(GetTickCount64() - stoppedAt, 5000u);
    EXPECT_EQ(Collect(), kBackupStopped);
    const int stored = m_local.storeCount.load();
    EXPECT_LT(stored, 40);
    EXPECT_EQ(m_local.begun.load(), stored);
    // What was stored is counted and its rows are committed; the clean-up
    // did not run.
    EXPECT_EQ(m_context.GetDisplay().processedFiles, stored);
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
    EXPECT_EQ(CacheRows(), stored);
    EXPECT_EQ(ReadTextFile(orphan), "gone");
}

TEST_F(BackupRunTest, TheWorkersStopEndsEveryRequestToTheServiceAtOnce)
{
    const std::string pipe = UniquePipeName("backup-stop");
    SetIpcPipeName(IpcPipe::Backup, pipe.c_str());
    CServiceInThisProcess serviceHere;
    {
        // One instance that takes a request and never answers: the other
        // workers wait for it in their retries (20 waits of 20 s), the one
        // it holds for its reply (a minute).
        CFakePipeServer server(pipe.c_str(), sizeof(IpcQueueRecord));
        server.NeverAnswer();
        MakeFlatSource(20);
        m_context.services = nullptr;
        ASSERT_EQ(m_context.StartBackup(false), RunStart::Started);
        ASSERT_TRUE(server.WaitRequests(1, 60000));
        Sleep(300);
        const ULONGLONG stoppedAt = GetTickCount64();
        m_context.backupWorker.Stop();
        EXPECT_LT(GetTickCount64() - stoppedAt, 10000u);
        EXPECT_EQ(Collect(), kBackupStopped);
        // Cut off by the stop: neither failed nor the service's fault.
        EXPECT_EQ(m_context.GetDisplay().errors, 0);
        EXPECT_EQ(m_context.GetDisplay().processedFiles, 0);
        EXPECT_EQ(LogText().Find(kServiceGoneLine), -1);
        EXPECT_EQ(server.RequestCount(), 1);
    }
    SetIpcPipeName(IpcPipe::Backup, kBackupPipeName);
}

TEST_F(BackupRunTest, TheWorkersShareConnectionsToTheServiceAndLetGoOfThemAtAPause)
{
    const std::string pipe = UniquePipeName("backup-kept");
    SetIpcPipeName(IpcPipe::Backup, pipe.c_str());
    CServiceInThisProcess serviceHere;
    {
        // One instance, 5 ms a request: long enough a run to pause it.
        CFakePipeServer server(pipe.c_str(), sizeof(IpcQueueRecord));
        server.Answer(StatusReply(0, sizeof(IpcQueueRecord)), 5);
        MakeFlatSource(200);
        m_context.services = nullptr;
        ASSERT_EQ(m_context.StartBackup(false), RunStart::Started);
        ASSERT_TRUE(server.WaitRequests(20, 60000));
        ASSERT_TRUE(m_context.PauseBackup());
        // Paused, the workers hold no connection and send nothing, once each
        // has ended the store it had begun (perhaps waiting for the one
        // instance).
        const auto noneHeld = [&] { return server.EndedCount() == server.ConnectionCount(); };
        EXPECT_TRUE(WaitUntil(noneHeld));
        Sleep(300);
        EXPECT_TRUE(WaitUntil(noneHeld));
        const int atPause = server.RequestCount();
        Sleep(300);
        EXPECT_EQ(server.RequestCount(), atPause);
        EXPECT_TRUE(noneHeld());

        ASSERT_TRUE(m_context.ResumeBackup());
        EXPECT_EQ(WaitForSingleObject(m_context.backupWorker.GetThreadHandle(), 120000),
                  WAIT_OBJECT_0);
        EXPECT_EQ(Collect(), kBackupCompleted);
        // The folder and its 200 files, each stored once.
        EXPECT_EQ(m_context.GetDisplay().processedFiles, 201);
        EXPECT_EQ(server.RequestCount(), 201);
        // Requests went several to a connection, and the run's end let go of
        // every one.
        EXPECT_LT(server.ConnectionCount(), 100);
        EXPECT_TRUE(WaitUntil([&] { return server.EndedCount() == server.ConnectionCount(); }));
    }
    SetIpcPipeName(IpcPipe::Backup, kBackupPipeName);
}

TEST_F(BackupRunTest, UnusableDestinationsAreRefused)
{
    MakeTree();
    AddSource(m_source);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    const bool settingsBefore = GetFileAttributesA("Settings") != INVALID_FILE_ATTRIBUTES;

    struct Case
    {
        CString field;
        CString saved;
        int outcome;
        const char* line;
    } cases[] = {
        {"", m_destination, kBackupFailed, "Backup not started: \"\""},
        {"relative\\", m_destination, kBackupFailed, "Backup not started: \"relative\\\""},
        {m_destination, "", kBackupFailed, "Backup not started: \"\""},
        {m_destination, "\\\\?\\C:\\x\\", kBackupFailed, "Backup not started"},
        // A destination drive that is not there: the destination cannot be
        // had.
        {"Q:\\nowhere\\", "Q:\\nowhere\\", kBackupFailed,
         "Backup not started: the folder Q:\\nowhere\\ cannot be used"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<const char*>(c.field + " | " + c.saved));
        DeleteFileA(m_log.GetCurrentFileName());
        m_context.destination = c.field;
        SaveSettings(c.saved, 0, 0);
        EXPECT_EQ(Run(), c.outcome);
        EXPECT_NE(LogText().Find(c.line), -1) << static_cast<const char*>(LogText());
        EXPECT_EQ(m_local.storeCount.load(), 0);
    }
    EXPECT_EQ(GetFileAttributesA("Settings") != INVALID_FILE_ATTRIBUTES, settingsBefore);
    EXPECT_EQ(GetFileAttributesA(CString(cwd) + "\\Files"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(BackupRunTest, AServiceThatDoesNotAnswerIsAskedOnce)
{
    const std::string pipe = UniquePipeName("backup-run");
    SetIpcPipeName(IpcPipe::Backup, pipe.c_str());
    CServiceInThisProcess serviceHere;
    const PipePolicy stampPolicy = GetPipePolicy(PipeSender::FileStamp);
    const PipePolicy storePolicy = GetPipePolicy(PipeSender::StoreFile);
    PipePolicy quick = stampPolicy;
    quick.attempts = 1;
    quick.waitMs = 200;
    quick.exchangeMs = 300;
    quick.exchangeMsPerMiB = 0;
    SetPipePolicy(PipeSender::FileStamp, quick);
    SetPipePolicy(PipeSender::StoreFile, quick);
    {
        CFakePipeServer server(pipe.c_str(), sizeof(IpcQueueRecord));
        server.NeverAnswer();
        const std::vector<CString> entries = MakeTree();
        AddSource(m_source);
        m_context.services = nullptr; // the service's pipe and the in-process store

        // Nothing local was stored: the run failed.
        EXPECT_EQ(Run(), kBackupFailed);
        EXPECT_EQ(server.RequestCount(), 1);
        // Nothing local could be stored, and each entry says so.
        EXPECT_EQ(m_context.GetDisplay().errors, static_cast<LONG>(entries.size() + 1));
        const CString log = LogText();
        const int first = log.Find(kServiceGoneLine);
        EXPECT_NE(first, -1);
        EXPECT_EQ(log.Find(kServiceGoneLine, first + 1), -1);
        EXPECT_NE(log.Find(CString("Error at: ") + m_source + "\\plain.txt"), -1);
    }
    SetPipePolicy(PipeSender::FileStamp, stampPolicy);
    SetPipePolicy(PipeSender::StoreFile, storePolicy);
    SetIpcPipeName(IpcPipe::Backup, kBackupPipeName);
}

// A store whose reads fail, as a failing disk's: the source of this size.
constexpr LONGLONG kUnreadableSize = 12345;
bool FailReadsOfUnreadableSize(HANDLE source)
{
    LARGE_INTEGER size = {};
    return !GetFileSizeEx(source, &size) || size.QuadPart != kUnreadableSize;
}

// Every stored folder ends with its source folder's times and attributes:
// the four workers store the files into it after it was made, the clean-up
// deletes copies in it, and a failed store makes and removes its temporary
// file in it, all after the folder got its times.
TEST_F(BackupRunTest, EveryStoredFolderCarriesItsSourceFoldersTimes)
{
    const char* const folders[] = {"\\a\\b\\c", "\\a\\b", "\\a\\empty", "\\a", "\\h", ""};
    ASSERT_TRUE(MakeFolder(m_source));
    for (int i = 4; i >= 0; --i)
        ASSERT_TRUE(MakeFolder(m_source + folders[i]));
    for (int i = 0; i < 60; ++i)
    {
        CString name;
        name.Format("%s\\f%02d.txt", folders[i % 6 == 2 ? 0 : i % 6], i);
        ASSERT_TRUE(WriteBytes(m_source + name, Content(i, 100 + i)));
    }
    ASSERT_TRUE(SetFileAttributesA(m_source + "\\h", FILE_ATTRIBUTE_HIDDEN));
    // Old times, deepest first, once everything is in place.
    const auto setOldTimes = [&]
    {
        WORD day = 1;
        for (const char* folder : folders)
        {
            const SYSTEMTIME written = {2010, 2, 0, day, 11, 12, 13, 140};
            const SYSTEMTIME created = {2009, 1, 0, day++, 7, 8, 9, 100};
            FILETIME times[2];
            SystemTimeToFileTime(&written, &times[0]);
            SystemTimeToFileTime(&created, &times[1]);
            HANDLE file = CreateFileA(m_source + folder, FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(SetFileTime(file, &times[1], nullptr, &times[0]));
            CloseHandle(file);
        }
    };
    setOldTimes();
    const auto expectSameTimes = [&]
    {
        for (const char* folder : folders)
        {
            const CString stored = Stored(m_source + folder);
            SCOPED_TRACE(static_cast<const char*>(stored));
            WIN32_FILE_ATTRIBUTE_DATA want, have;
            ASSERT_TRUE(GetFileAttributesExA(m_source + folder, GetFileExInfoStandard, &want));
            ASSERT_TRUE(GetFileAttributesExA(stored, GetFileExInfoStandard, &have));
            EXPECT_EQ(CompareFileTime(&have.ftLastWriteTime, &want.ftLastWriteTime), 0);
            EXPECT_EQ(CompareFileTime(&have.ftCreationTime, &want.ftCreationTime), 0);
            EXPECT_EQ(have.dwFileAttributes, want.dwFileAttributes);
        }
    };
    AddSource(m_source);
    ASSERT_EQ(m_context.storeWorkers, 4);
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_GE(m_local.maxInFlight.load(), 2);
    expectSameTimes();

    // A source file deleted: the clean-up deletes its copy, in a folder whose
    // source carries its old times again.
    const CString gone = m_source + "\\a\\b\\f01.txt";
    ASSERT_TRUE(DeleteFileA(gone));
    setOldTimes();
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(GetFileAttributesA(Stored(gone)), INVALID_FILE_ATTRIBUTES);
    expectSameTimes();

    // A changed file whose store fails: its temporary file came and went in
    // the stored folder.
    const CString unreadable = m_source + "\\a\\b\\c\\f00.txt";
    ASSERT_TRUE(WriteBytes(unreadable, Content(99, kUnreadableSize)));
    setOldTimes();
    m_local.TakeStored();
    SetSourceReadCheck(FailReadsOfUnreadableSize);
    ASSERT_EQ(Run(), kBackupCompleted);
    SetSourceReadCheck(nullptr);
    EXPECT_EQ(m_context.GetDisplay().errors, 1);
    EXPECT_EQ(m_local.TakeStored(), std::set<std::string>{std::string(unreadable)});
    expectSameTimes();
}

TEST(BackupRunParts, VolumeInfoCommandLines)
{
    EXPECT_STREQ(VolumeInfoCommand('D', "ann smith", true),
                 "cacls \"D:\\System Volume Information\" /E /G \"ann smith\":F");
    EXPECT_STREQ(VolumeInfoCommand('D', "ann", false),
                 "cacls \"D:\\System Volume Information\" /E /R \"ann\"");
}

TEST(BackupRunParts, OnlyDrivesWalkedAtTheirRootGetTheVolumeInformationGrant)
{
    CArray<ProfileItem> items;
    auto add = [&](const char* path, int type, bool checked)
    {
        ProfileItem item;
        item.path = path;
        item.type = type;
        item.checked = checked;
        items.Add(item);
    };
    add("C:\\Users\\ann\\Documents", PROFILE_ITEM_FILES, true);
    add("\\\\srv\\share\\", PROFILE_ITEM_FILES, true);
    EXPECT_EQ(DrivesNeedingVolumeInfoAccess(items), 0u);
    add("d:\\", PROFILE_ITEM_FILES, true);
    add("E:\\System Volume Information\\x", PROFILE_ITEM_FILES, true);
    add("F:\\", PROFILE_ITEM_FILES, false);
    add("G:\\", PROFILE_ITEM_DATABASE, true);
    add("A:\\", PROFILE_ITEM_FILES, true);
    add("H:", PROFILE_ITEM_FILES, true);
    EXPECT_EQ(DrivesNeedingVolumeInfoAccess(items), (1u << 3) | (1u << 4) | (1u << 7));
}

TEST(BackupRunParts, PriorityLevels)
{
    const struct
    {
        DWORD level;
        DWORD priorityClass;
        int thread;
    } table[] = {
        {1, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_IDLE},
        {2, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST},
        {3, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL},
        {4, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
        {5, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_ABOVE_NORMAL},
        {6, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST},
        {7, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST},
        {8, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL},
        {9, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL},
        {10, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_ABOVE_NORMAL},
        {11, NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST},
        {0, IDLE_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST},
    };
    for (const auto& row : table)
    {
        DWORD priorityClass = 0;
        int thread = 99;
        PriorityForLevel(row.level, priorityClass, thread);
        EXPECT_EQ(priorityClass, row.priorityClass) << row.level;
        EXPECT_EQ(thread, row.thread) << row.level;
    }
    // Applied for real: level 6 is the idle class with the highest thread.
    ApplyPriorityLevel(6);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    ApplyPriorityLevel(9);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

// One run at a time: a restore is refused while a backup runs, a backup
// while a restore runs, each with its reason; the flags stay the running
// run's.
TEST_F(BackupRunTest, ARestoreIsRefusedWhileABackupRunsAndTheReverse)
{
    MakeFlatSource(40);
    m_local.delayMs = 20;
    ASSERT_EQ(m_context.StartBackup(false), RunStart::Started);
    ASSERT_TRUE(WaitUntil([this] { return m_local.storeCount.load() >= 2; }));
    m_context.whatPath = Tree();
    m_context.wherePath = m_folder / "back\\";
    EXPECT_EQ(m_context.StartRestore(), RunStart::BackupActive);
    EXPECT_STRNE(DescribeRunStart(RunStart::BackupActive), "");
    EXPECT_EQ(m_context.restoreWorker.GetThreadHandle(), nullptr);
    EXPECT_EQ(m_context.engineBusy.load(), 1);
    m_context.StopBackup();
    ASSERT_EQ(WaitForSingleObject(m_context.backupWorker.GetThreadHandle(), 60000), WAIT_OBJECT_0);
    // Ended but not collected: still the backup's.
    EXPECT_EQ(m_context.StartRestore(), RunStart::BackupActive);
    EXPECT_EQ(Collect(), kBackupStopped);

    // A restore that waits on a service that never answers.
    const std::string pipe = UniquePipeName("run-rule");
    SetIpcPipeName(IpcPipe::Backup, pipe.c_str());
    CServiceInThisProcess serviceHere;
    const PipePolicy saved = GetPipePolicy(PipeSender::RestoreFile);
    PipePolicy slow = saved;
    slow.attempts = 1;
    slow.waitMs = 200;
    slow.exchangeMs = 600000;
    SetPipePolicy(PipeSender::RestoreFile, slow);
    {
        CFakePipeServer server(pipe.c_str(), sizeof(IpcQueueRecord));
        server.NeverAnswer();
        ASSERT_EQ(m_context.StartRestore(), RunStart::Started);
        EXPECT_EQ(m_context.StartBackup(false), RunStart::RestoreActive);
        EXPECT_EQ(m_context.StartRestore(), RunStart::RestoreActive);
        ASSERT_TRUE(server.WaitRequests(1));
        EXPECT_EQ(m_context.StartBackup(false), RunStart::RestoreActive);
        EXPECT_EQ(m_context.engineBusy.load(), 1);
        m_context.restoreWorker.Stop();
    }
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, m_window, WM_RESTORE_FINISHED, WM_RESTORE_FINISHED,
                             PM_REMOVE));
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(kBackupStopped));
    SetPipePolicy(PipeSender::RestoreFile, saved);
    SetIpcPipeName(IpcPipe::Backup, kBackupPipeName);
    // Free again: a backup starts.
    EXPECT_EQ(m_context.engineBusy.load(), 0);
    EXPECT_EQ(Run(), kBackupCompleted);
}
// The destination's cache damaged (a disk pulled during a run): the run
// sets it aside beside itself, makes a new one, stores every file again
// (the changed one with its new bytes) and says why; nothing of the old
// file is lost.
TEST_F(BackupRunTest, ADamagedCacheIsSetAsideAndEveryFileStoredAgain)
{
    const std::vector<CString> entries = MakeTree();
    AddSource(m_source);
    ASSERT_EQ(Run(), kBackupCompleted);
    m_local.TakeStored();
    const CString cache = GetCacheFilePath(m_destination);
    const std::string damaged = Content(7, 30000);
    ASSERT_TRUE(WriteBytes(cache, damaged));
    const CString changed = m_source + "\\plain.txt";
    ASSERT_TRUE(WriteBytes(changed, "changed after the cache was damaged"));

    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
    std::set<std::string> all{std::string(m_source)};
    for (const CString& entry : entries)
        all.insert(std::string(Item(entry)));
    EXPECT_EQ(m_local.TakeStored(), all);
    EXPECT_EQ(ReadTextFile(Stored(changed)), "changed after the cache was damaged");
    EXPECT_EQ(CacheRows(), static_cast<int>(entries.size() + 1));
    WIN32_FIND_DATAA data;
    const HANDLE search = FindFirstFileA(cache + ".damaged-*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    const CString aside = m_destination + "Settings\\" + data.cFileName;
    EXPECT_EQ(ReadBytes(aside), damaged);
    const CString log = LogText();
    EXPECT_NE(log.Find(CString("The cache ") + cache + " cannot be used ("), -1)
        << static_cast<const char*>(log);
    EXPECT_NE(log.Find(CString("it is kept as ") + aside), -1);

    // The next run trusts the new cache: nothing is stored.
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_TRUE(m_local.TakeStored().empty());
}

// No cache can be had (a folder where the file should be): the run fails
// and stores nothing, never "completed".
TEST_F(BackupRunTest, ARunWithoutACacheFails)
{
    MakeTree();
    AddSource(m_source);
    ASSERT_TRUE(CreateFolderPath(m_destination + "Settings\\Cache.prb\\"));
    EXPECT_EQ(Run(), kBackupFailed);
    EXPECT_EQ(m_local.storeCount.load(), 0);
    EXPECT_NE(LogText().Find(CString("Backup not run: no cache can be had at ") +
                             GetCacheFilePath(m_destination)),
              -1)
        << static_cast<const char*>(LogText());
}

// A destination whose Settings folder another user could steer (a link on
// its way; here a Unix link to a folder, Wine's stand-in for a junction)
// refuses the run: nothing is written where the link leads, nothing stored.
TEST_F(BackupRunTest, ASettingsFolderReachedThroughALinkRefusesTheRun)
{
    MakeTree();
    AddSource(m_source);
    const CString elsewhere = m_folder / "elsewhere";
    ASSERT_TRUE(MakeFolder(elsewhere));
    ASSERT_TRUE(MakeFolder(m_destination));
    ASSERT_TRUE(MakeDirectoryLink(m_destination + "Settings", elsewhere));
    EXPECT_EQ(Run(), kBackupFailed);
    EXPECT_EQ(m_local.storeCount.load(), 0);
    EXPECT_EQ(GetFileAttributesA(elsewhere + "\\Cache.prb"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(elsewhere + "\\Profile.prb"), INVALID_FILE_ATTRIBUTES);
    CString line;
    line.Format(kSettingsRefusedLine, static_cast<const char*>(m_destination + "Settings"),
                "its path leads through a link");
    EXPECT_NE(LogText().Find(line), -1) << static_cast<const char*>(LogText());
}

// A database error on one file's record (a trigger of the test refuses
// its row) counts that file as failed, never as stored: the run ends with
// an error, and the next run stores the file again.
TEST_F(BackupRunTest, ADatabaseErrorOnOneFileCountsItAsFailed)
{
    MakeFlatSource(20);
    ASSERT_TRUE(CreateFolderPath(GetCacheFilePath(m_destination)));
    ASSERT_TRUE(CreateCacheIfMissing(GetCacheFilePath(m_destination)));
    {
        CSqlDB cache;
        cache.Open(GetCacheFilePath(m_destination));
        cache.Execute("CREATE TRIGGER refuse BEFORE INSERT ON backup_cache "
                      "WHEN new.path LIKE '%file07.txt' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    ASSERT_EQ(Run(), kBackupCompleted);
    const CString failed = m_source + "\\file07.txt";
    EXPECT_EQ(m_context.GetDisplay().errors, 1);
    EXPECT_EQ(m_context.GetDisplay().processedFiles, 21);
    const CString log = LogText();
    EXPECT_NE(log.Find(CString("Error at: ") + failed + "\r\n"), -1) << static_cast<const char*>(log);
    EXPECT_NE(log.Find("refused"), -1);
    EXPECT_EQ(CacheRows(), 20);

    {
        CSqlDB cache;
        cache.Open(GetCacheFilePath(m_destination));
        cache.Execute("DROP TRIGGER refuse;");
    }
    m_local.TakeStored();
    ASSERT_EQ(Run(), kBackupCompleted);
    EXPECT_EQ(m_local.TakeStored(), std::set<std::string>{std::string(failed)});
    EXPECT_EQ(m_context.GetDisplay().errors, 0);
}
} // namespace

namespace
{
CString g_foreignFolder("");
bool ForeignDestination(HANDLE folder, PSID, CDestinationTree::RootFacts& facts)
{
    char path[MAX_PATH * 2];
    const DWORD length = ::GetFinalPathNameByHandleA(folder, path, sizeof path, 0);
    facts.ownerTrusted = !(length > 4 && g_foreignFolder.CompareNoCase(path + 4) == 0);
    facts.protectedDacl = true;
    return true;
}

bool NoPermissions(HANDLE, PSID, CDestinationTree::RootFacts& facts)
{
    facts.persistentAcls = false;
    return true;
}

CString g_plantedName("");
bool PlantedSettingsFile(const char* name, HANDLE, CRunDestination::FileFacts& facts)
{
    facts.othersMayWrite = g_plantedName == name;
    return true;
}

// The destination folder is weighed by its owner: another user's is refused
// with one line, and nothing is stored in it. A Settings file another user
// could have written is set aside, never deleted, and made anew: its
// contents are not trusted (a cache set aside stores every file again). A
// volume without permissions gets one line a run. The profile's copy and
// the record's, written through the held folder, leave no file beside them
// (one left by a run cut off goes).
TEST_F(BackupRunTest, TheDestinationIsTheUsersAndItsSettingsFilesTrustedOrSetAside)
{
    MakeFlatSource(3);
    ASSERT_EQ(Run(), kBackupCompleted);
    const CString settings = m_destination + "Settings\\";
    const auto expectCopies = [&settings]
    {
        for (const char* left : {"Profile.new.prb", "Profile.new.prb-journal"})
            EXPECT_EQ(GetFileAttributesA(settings + left), INVALID_FILE_ATTRIBUTES) << left;
        ProfileSettings copied;
        EXPECT_TRUE(CProfileDB(settings + "Profile.prb").LoadSettings(copied));
        EXPECT_EQ(ReadBytes(settings + "FormsCopy.prb"), ReadBytes(settings + "Forms.prb"));
    };
    expectCopies();

    g_foreignFolder = m_destination.Left(m_destination.GetLength() - 1);
    CDestinationTree::SetRootProbe(ForeignDestination);
    m_local.TakeStored();
    const int refused = Run();
    CDestinationTree::SetRootProbe(nullptr);
    EXPECT_EQ(refused, kBackupFailed);
    EXPECT_TRUE(m_local.TakeStored().empty());
    EXPECT_GE(LogText().Find("belongs to another user"), 0) << LogText();

    g_plantedName = "Cache.prb";
    ASSERT_TRUE(WriteBytes(settings + "Profile.new.prb", "left by a run cut off"));
    CRunDestination::SetFileProbe(PlantedSettingsFile);
    const int planted = Run();
    CRunDestination::SetFileProbe(nullptr);
    EXPECT_EQ(planted, kBackupCompleted);
    expectCopies();
    EXPECT_EQ(m_local.TakeStored().size(), 4u); // the folder and its three files
    WIN32_FIND_DATAA found;
    HANDLE find = ::FindFirstFileA(m_destination + "Settings\\Cache.prb.foreign-*", &found);
    EXPECT_NE(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE)
        ::FindClose(find);
    EXPECT_GE(LogText().Find("Cache.prb could be changed by other users"), 0) << LogText();

    CDestinationTree::SetRootProbe(NoPermissions);
    const int fat = Run();
    CDestinationTree::SetRootProbe(nullptr);
    EXPECT_EQ(fat, kBackupCompleted);
    CString line;
    line.Format(kNoPermissionsLine, static_cast<const char*>(m_destination));
    const CString log = LogText();
    EXPECT_GE(log.Find(line), 0) << log;
    EXPECT_EQ(log.Find(line, log.Find(line) + 1), -1);
}
} // namespace
