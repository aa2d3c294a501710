// The exchange: replies cut at the buffer, the limits of every sender, a
// busy pipe, and the kept BACKUP connections.
#include "tests/engine/PipeClientFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
class PipeExchangeTest : public PipeClientFixture
{
};
} // namespace

TEST_F(PipeExchangeTest, AReplyLongerThanTheBufferArrivesCut)
{
    CFakePipeServer server(m_settings.c_str(), kSettingsSize);
    server.Answer(StatusReply(1, kSettingsSize));
    IpcSettingsRecord request = {};
    request.type = SETTINGS_SAVE_HIVES;
    IpcQueueRecord reply = {};
    DWORD bytes = 0;
    EXPECT_EQ(PipeOutcome::Done,
              PipeTransact(m_settings.c_str(), &request, sizeof(request), &reply, sizeof(reply),
                           GetPipePolicy(PipeSender::SaveHives), nullptr, &bytes));
    EXPECT_EQ(kQueueSize, bytes);
    EXPECT_EQ(IPC_STATUS_OK, reply.command);
    EXPECT_EQ(1u, reply.result);
}

TEST_F(PipeExchangeTest, ASlowServiceIsWaitedFor)
{
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    backup.Answer(StatusReply(0, kQueueSize), 700);
    ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_GE(Since(start), 650u);

    CFakePipeServer settings(m_settings.c_str(), kSettingsSize);
    settings.Answer(StatusReply(1, kSettingsSize), 700);
    EXPECT_EQ(1, PipeSaveRegistryHives("C:\\RegBackup"));
}

TEST_F(PipeExchangeTest, AServiceSlowerThanTheLimitIsNotDone)
{
    // Limits of 300 ms against services that answer after a minute: a sender
    // back well before the answer gave up at its limit, busy machine or not.
    Limit(PipeSender::StartupEntry, 1, 500, 0, 300);
    Limit(PipeSender::StoreFile, 1, 500, 0, 300);
    CFakePipeServer settings(m_settings.c_str(), kSettingsSize);
    settings.Answer(StatusReply(1, kSettingsSize), 60000);
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    backup.Answer(StatusReply(0, kQueueSize), 60000);

    ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(0, PipeSetStartupEntryEnabled("Tool", STARTUP_SCOPE_USER, TRUE));
    EXPECT_LT(Since(start), 30000u);
    start = ::GetTickCount64();
    EXPECT_EQ(kPipeNoAnswer, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_LT(Since(start), 30000u);
}

TEST_F(PipeExchangeTest, ASilentServiceTimesOutEveryTransactingSender)
{
    const PipeSender senders[] = {PipeSender::CompactHives, PipeSender::SaveHives,
                                  PipeSender::RestoreHives, PipeSender::StartupEntry,
                                  PipeSender::FileStamp,    PipeSender::StoreFile,
                                  PipeSender::RestoreFile};
    for (PipeSender sender : senders)
        Limit(sender, 1, 500, 0, 300);
    CFakePipeServer settings(m_settings.c_str(), kSettingsSize);
    settings.NeverAnswer();
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    backup.NeverAnswer();

    CString stamp = "kept";
    struct Call
    {
        const char* what;
        std::function<int()> send;
        int expected;
        CFakePipeServer& server;
    };
    const Call calls[] = {
        {"compact", [] { return PipeCompactRegistryHives(); }, 0, settings},
        {"save", [] { return PipeSaveRegistryHives("C:\\R"); }, 0, settings},
        {"restore hives", [] { return PipeRestoreRegistryHives("C:\\R"); }, 0, settings},
        {"enable", [] { return PipeSetStartupEntryEnabled("T", 2, TRUE); }, 0, settings},
        {"delete", [] { return PipeDeleteStartupEntry("T", 2); }, 0, settings},
        {"stamp", [&] { return PipeGetFileStamp("C:\\a", stamp); }, kPipeNoAnswer, backup},
        {"store", [] { return PipeStoreFile("C:\\a", "D:\\", 0, 0, ""); }, kPipeNoAnswer, backup},
        {"restore", [] { return PipeRestoreFile("D:\\a", "C:\\", 0, 0, ""); }, kPipeNoAnswer,
         backup},
    };
    for (const Call& call : calls)
    {
        const int ended = call.server.EndedCount();
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(call.expected, call.send()) << call.what;
        const ULONGLONG elapsed = Since(start);
        // The limit, not the default of a minute or more.
        EXPECT_GE(elapsed, 280u) << call.what;
        EXPECT_LT(elapsed, 30000u) << call.what;
        // The client let go: the silent server sees its connection end.
        EXPECT_TRUE(call.server.WaitEnded(ended + kOpensPerConnection, 30000)) << call.what;
    }
    EXPECT_TRUE(stamp == "kept");
    EXPECT_EQ(5, settings.RequestCount());
    EXPECT_EQ(3, backup.RequestCount());
}

// A thread's exchanges wait on one event of its own: an exchange that timed
// out, or that a stop ended, leaves nothing behind for the next one on the
// same thread, which waits for and gets its own reply.
TEST_F(PipeExchangeTest, AnExchangeAfterOneThatWasCutOffGetsItsOwnReply)
{
    Limit(PipeSender::FileStamp, 1, 500, 0, 300);
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    backup.NeverAnswer();
    CString stamp = "kept";
    EXPECT_EQ(kPipeNoAnswer, PipeGetFileStamp("C:\\a", stamp));
    ASSERT_TRUE(backup.WaitEnded(kOpensPerConnection, 30000));
    {
        CDelayedStop stop(100);
        EXPECT_EQ(kPipeNoAnswer, PipeGetFileStamp("C:\\b", stamp, stop.Handle()));
    }
    ASSERT_TRUE(backup.WaitEnded(2 * kOpensPerConnection, 30000));
    EXPECT_TRUE(stamp == "kept");

    // A reply that comes late, but within the limit, is waited for.
    Limit(PipeSender::FileStamp, 1, 500, 0, 20000);
    backup.Answer(StampReply(1, "20240101120000000-32-5"), 200);
    EXPECT_EQ(1, PipeGetFileStamp("C:\\c", stamp));
    EXPECT_TRUE(stamp == "20240101120000000-32-5");
    backup.Answer(StampReply(1, "20240101120000000-32-6"));
    EXPECT_EQ(1, PipeGetFileStamp("C:\\d", stamp));
    EXPECT_TRUE(stamp == "20240101120000000-32-6");
}

TEST_F(PipeExchangeTest, ABusyPipeIsWaitedForWithinEachSendersBudget)
{
    CFakePipeServer settings(m_settings.c_str(), kSettingsSize);
    CFakePipeServer user(m_user.c_str(), kQueueSize);
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    backup.Answer(StampReply(1, "after the wait"));
    CInstanceHolder settingsHolder(m_settings);
    CInstanceHolder userHolder(m_user);
    CInstanceHolder backupHolder(m_backup);

    // One short wait, and no more, on the user-interface thread (a run's
    // sender would wait 20 s).
    ULONGLONG start = ::GetTickCount64();
    EXPECT_FALSE(PipeSendLanguage("English"));
    const ULONGLONG waited = Since(start);
    EXPECT_GE(waited, 400u);
    EXPECT_LT(waited, 15000u);
    // A USER pipe held by another client: whose program serves it cannot be
    // told, so this start runs on its own rather than end.
    EXPECT_FALSE(PipeActivateRunningInstance());

    // The run's request waits for the instance to come free.
    std::thread releaser(
        [&]
        {
            ::Sleep(1000);
            backupHolder.Release();
        });
    CString stamp;
    EXPECT_EQ(1, PipeGetFileStamp("C:\\a.txt", stamp));
    releaser.join();
    EXPECT_TRUE(stamp == "after the wait");
}

TEST_F(PipeExchangeTest, AKeptConnectionCarriesTheNextRequestAndAnotherIsOpenedOnceTheServerEndedIt)
{
    CFakePipeServer server(m_backup.c_str(), kQueueSize);
    server.SetIdleLimit(200);
    CKeptBackupConnection kept;
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\b.txt", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_EQ(kOpensPerConnection, server.ConnectionCount());
    EXPECT_TRUE(kept.IsOpen());

    // The server drops the connection after 200 ms without a request; the
    // next request finds it gone before anything was written, and goes over
    // a new one.
    ASSERT_TRUE(server.WaitEnded(kOpensPerConnection));
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\c.txt", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_EQ(2 * kOpensPerConnection, server.ConnectionCount());
    ASSERT_EQ(3, server.RequestCount());
    EXPECT_EQ(ReadText(server.Requests()[2], 2072, 4096), "C:\\c.txt");

    // Closed, it frees the instance at once.
    kept.Close();
    EXPECT_TRUE(server.WaitEnded(2 * kOpensPerConnection, 2000));
}

TEST_F(PipeExchangeTest, ARequestAKeptConnectionCarriedWithoutAReplyIsNeverSentAgain)
{
    CFakePipeServer server(m_backup.c_str(), kQueueSize);
    Limit(PipeSender::StoreFile, 20, 2000, 0, 1000);
    CKeptBackupConnection kept;
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, FALSE, ""));
    server.NeverAnswer();
    EXPECT_EQ(kPipeNoAnswer, PipeStoreFile("C:\\b.txt", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_FALSE(kept.IsOpen());
    ASSERT_TRUE(server.WaitEnded(kOpensPerConnection));
    EXPECT_EQ(2, server.RequestCount());
    EXPECT_EQ(kOpensPerConnection, server.ConnectionCount());

    // A scope that ended leaves the one around it in force.
    server.Answer(StatusReply(0, kQueueSize));
    {
        CKeptBackupConnection inner;
    }
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\c.txt", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_TRUE(kept.IsOpen());
}

// A server that let go of a request without a reply (it stopped or
// restarted, or its wait for the next request on a kept connection ran out
// just as the request came) has no part in it any more: the request is sent
// once more, on a new connection. Twice without a reply, it is unanswered.
TEST_F(PipeExchangeTest, ARequestTheServerEndedWithoutAReplyIsSentOnceMoreOnANewConnection)
{
    CFakePipeServer server(m_backup.c_str(), kQueueSize);
    std::atomic<int> calls{0};
    const CFakePipeServer::Responder stored = StatusReply(0, kQueueSize);
    server.Answer([&](const std::string& request)
                  { return ++calls == 2 ? std::string() : stored(request); });
    CKeptBackupConnection kept;
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\b.txt", "D:\\B\\", FALSE, FALSE, ""));
    ASSERT_EQ(3, server.RequestCount());
    EXPECT_EQ(2 * kOpensPerConnection, server.ConnectionCount());
    EXPECT_EQ(ReadText(server.Requests()[1], 2072, 4096), "C:\\b.txt");
    EXPECT_EQ(ReadText(server.Requests()[2], 2072, 4096), "C:\\b.txt");
    EXPECT_TRUE(kept.IsOpen());

    server.CloseEarly();
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(kPipeNoAnswer,
              PipeStoreFile("C:\\c.txt", "D:\\B\\", FALSE, FALSE, "", nullptr, cancel));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(cancel, 0)) << "the others end too";
    CloseHandle(cancel);
    EXPECT_EQ(5, server.RequestCount());
    EXPECT_FALSE(kept.IsOpen());
}
