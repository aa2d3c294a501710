// The service's stop with its real servers, on pipes of the test's own, in
// the test's process: RunService on a thread of the test, the stop control
// given as the dispatcher would, the status reports, the stop notice and
// the process's end caught by hooks. Each test needs a process of its own,
// as ctest gives it: the quit and the cancel, once set, stay set.
#include "engine/BackupSenders.h"
#include "engine/PipeExchange.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"
#include "service/BackupRequests.h"
#include "service/BackupServer.h"
#include "service/ServerThreads.h"
#include "service/ServiceControl.h"
#include "service/SettingsServer.h"
#include "tests/service/BackupServiceHere.h"
#include "tests/support/FakePipeServer.h"
#include "tests/support/ServiceInThisProcess.h"
#include "tests/support/StuckSource.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{
std::atomic<bool> g_running{false};
std::atomic<bool> g_stopped{false};
std::atomic<bool> g_processEnded{false};
std::atomic<ULONGLONG> g_stoppedAt{0};

BOOL WINAPI RecordStatus(SERVICE_STATUS_HANDLE, SERVICE_STATUS* status)
{
    if (status->dwCurrentState == SERVICE_RUNNING)
        g_running = true;
    if (status->dwCurrentState == SERVICE_STOPPED)
    {
        g_stoppedAt = ::GetTickCount64();
        g_stopped = true;
    }
    return TRUE;
}

bool NoMainProgram()
{
    return true;
}

void WINAPI RecordProcessEnd(UINT)
{
    g_processEnded = true;
}

// Two stores whose source's reads never answer hold two instances of the
// BACKUP pipe when the service is told to stop; the reads' own bound is far
// away, so only the stop can end them. One client waits for its reply, the
// other never takes it (and may hold its instance for the client time-out
// as far as the pipe goes). The stop gives them their grace, then cancels
// them: the first client gets a failed reply, never "stored", nothing is
// stored, every server ends and the process is not ended for a server left.
TEST(ServiceStop, AStopDuringStalledStoresCancelsThemAfterTheGraceAndEndsInTime)
{
    CServiceInThisProcess serviceHere;
    const std::string settingsPipe = UniquePipeName("stop-settings");
    const std::string backupPipe = UniquePipeName("stop-backup");
    SetIpcPipeName(IpcPipe::Settings, settingsPipe.c_str());
    SetIpcPipeName(IpcPipe::Backup, backupPipe.c_str());
    GetServiceControlHooks().setServiceStatus = RecordStatus;
    GetServiceControlHooks().sendStopNotice = NoMainProgram;
    GetServiceControlHooks().endProcess = RecordProcessEnd;
    SetSourceIoLimit(wait_bound::kTaskMs);
    SetBackupClientTimeout(wait_bound::kAnswerMs);
    PipePolicy policy = GetPipePolicy(PipeSender::StoreFile);
    policy.attempts = 1;
    policy.waitMs = wait_bound::kAnswerMs;
    SetPipePolicy(PipeSender::StoreFile, policy);
    CStuckPipe stuck;
    g_stuck = &stuck;
    SetSourceReadCheck(StuckRead);

    TempFolder folder("servicestop");
    const CString waiting = folder / "waiting.txt";
    const CString silent = folder / "silent.txt";
    ASSERT_TRUE(WriteTextFile(waiting, "never read") && WriteTextFile(silent, "never read"));
    const CString root = folder / "Files\\";

    std::thread service([] { RunService(); });
    ASSERT_TRUE(WaitUntil([] { return g_running.load(); }, wait_bound::kAnswerMs));
    TellServiceTheUser();
    std::atomic<int> result{-1};
    std::thread client([&] { result = PipeStoreFile(waiting, root, FALSE, FALSE, ""); });
    // The other client writes its request and never reads.
    CFile quiet;
    ASSERT_TRUE(::WaitNamedPipeA(backupPipe.c_str(), wait_bound::kAnswerMs));
    quiet.Attach(::CreateFileA(backupPipe.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(quiet.IsOpen());
    IpcQueueRecord request;
    std::memset(&request, 0, sizeof request);
    request.command = BACKUP_STORE;
    IpcCopyText(request.text3, silent);
    IpcCopyText(request.text1, root);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(quiet.GetHandle(), &request, sizeof request, &written, nullptr));
    const bool bothHeld = WaitUntil([] { return g_stuckCalls.load() == 2; }, wait_bound::kAnswerMs);

    const ULONGLONG start = ::GetTickCount64();
    ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
    const bool ended = WaitUntil([] { return g_stopped.load(); }, wait_bound::kAnswerMs);
    const ULONGLONG took = ::GetTickCount64() - start;
    stuck.LetGo();
    service.join();
    client.join();
    SetSourceReadCheck(nullptr);
    ASSERT_TRUE(bothHeld) << g_stuckCalls.load() << " stores held";
    ASSERT_TRUE(ended) << "the stop did not end";
    EXPECT_GE(took, static_cast<ULONGLONG>(kRequestGraceMs)) << "cancelled before the grace";
    EXPECT_TRUE(AreRequestsCancelled());
    EXPECT_EQ(result.load(), kPipeFailed);
    EXPECT_EQ(::GetFileAttributesA(StoredCopyPath(root, waiting)), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetFileAttributesA(StoredCopyPath(root, silent)), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(g_processEnded.load()) << "a server was left running";
    for (int i = 0; i < kServerThreadCount; i++)
        EXPECT_EQ(0, GetServerThreads()[i].alive.load());
}

// A SETTINGS client during a stop, the server's waits for it made the
// test's 30 s: one that connects and never sends (the quit ends the wait for
// its request, no server is left), and one that never takes its reply (the
// wait for it began before the stop, so the cancel does not shorten it, and
// no hive task runs: the stop leaves the SETTINGS server at its bound and
// ends the process). Either way the stop reports its end within the wait
// hint it gave.
class SettingsClientAtTheStop : public testing::TestWithParam<bool>
{
};

TEST_P(SettingsClientAtTheStop, DoesNotHoldItPastItsBound)
{
    const bool sends = GetParam();
    CServiceInThisProcess serviceHere;
    const std::string pipe = UniquePipeName("stop-settings");
    SetIpcPipeName(IpcPipe::Settings, pipe.c_str());
    SetIpcPipeName(IpcPipe::Backup, UniquePipeName("stop-backup").c_str());
    GetServiceControlHooks().setServiceStatus = RecordStatus;
    GetServiceControlHooks().sendStopNotice = NoMainProgram;
    GetServiceControlHooks().endProcess = RecordProcessEnd;
    SetSettingsClientTimeout(wait_bound::kAnswerMs);
    std::thread service([] { RunService(); });
    const bool running = WaitUntil([] { return g_running.load(); }, wait_bound::kAnswerMs);
    CFile client;
    if (::WaitNamedPipeA(pipe.c_str(), wait_bound::kAnswerMs))
        client.Attach(::CreateFileA(pipe.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    const bool connected = client.IsOpen();
    bool replied = true;
    auto request = std::make_unique<IpcSettingsRecord>();
    std::memset(request.get(), 0, sizeof(IpcSettingsRecord));
    request->type = SETTINGS_MAY_DELETE;
    DWORD bytes = 0;
    // The reply lies in the pipe, untaken: the server waits for the client.
    const auto replyWaits = [&] {
        return ::PeekNamedPipe(client.GetHandle(), nullptr, 0, nullptr, &bytes, nullptr) &&
               bytes > 0;
    };
    if (sends && connected)
        replied = ::WriteFile(client.GetHandle(), request.get(), sizeof(IpcSettingsRecord), &bytes,
                              nullptr) &&
                  WaitUntil(replyWaits, wait_bound::kAnswerMs);
    const ULONGLONG start = ::GetTickCount64();
    ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
    const bool ended = WaitUntil([] { return g_stopped.load(); }, wait_bound::kAnswerMs);
    client.Close();
    service.join();
    ASSERT_TRUE(running && connected && replied && ended);
    EXPECT_LE(g_stoppedAt.load() - start, static_cast<ULONGLONG>(kStopWaitHint));
    EXPECT_EQ(g_processEnded.load(), sends) << "whether the SETTINGS server was left";
    EXPECT_TRUE(
        WaitUntil([] { return GetServerThreads()[0].alive.load() == 0; }, wait_bound::kAnswerMs));
    GetServerThreads()[0].worker.Stop();
}

INSTANTIATE_TEST_SUITE_P(ServiceStop, SettingsClientAtTheStop, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "ThatNeverReadsItsReply" : "ThatNeverSends"; });
} // namespace
