// The BACKUP senders: the records they write, their results, and their
// waits for a service that is not there yet.
#include "tests/engine/PipeClientFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
// Adds nothing to PipeClientFixture; it only gives these tests their own suite name.
class BackupSendersTest : public PipeClientFixture
{
};
} // namespace

// Four requests share one server whose single queued status reply with result 0 answers each of
// them. Each request image is then compared field by field against a zeroed buffer of kQueueSize
// bytes.
TEST_F(BackupSendersTest, BackupRequestsCarryPathsFlagsAndPassword)
{
    CFakePipeServer server(m_backup.c_str(), kQueueSize);
    // Result 0 makes the store and restore calls report kPipeDone, but it makes the stamp call
    // return 0 with no stamp.
    server.Answer(StatusReply(0, kQueueSize));

    CString stamp = "before";
    EXPECT_EQ(0, PipeGetFileStamp("C:\\data\\a.txt", stamp));
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\data\\a.txt", "D:\\Backup\\Files\\", TRUE, TRUE, "pw"));
    EXPECT_EQ(kPipeDone,
              PipeRestoreFile("D:\\Backup\\Files\\C\\data\\a.txt", "E:\\R\\", FALSE, 5, "pw"));
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\data\\b.txt", "D:\\Backup\\Files\\", 3, FALSE, ""));
    ASSERT_TRUE(server.WaitRequests(4));
    EXPECT_TRUE(stamp == "before") << "a stamp that was not found leaves the text alone";

    const std::vector<std::string> requests = server.Requests();
    // The stamp request carries only its code, 1, at offset 0 and the path at offset 2072.
    EXPECT_EQ("",
              Difference(requests[0], Image(kQueueSize).U32(0, 1).Text(2072, "C:\\data\\a.txt")));
    // In a store request the destination is at 16, the password at 1040 and the source at 2072.
    // The two TRUE arguments land as 1 at 14380 and 14384.
    EXPECT_EQ("", Difference(requests[1], Image(kQueueSize)
                                              .U32(0, 2)
                                              .U32(4, BACKUP_WANTS_NOTES)
                                              .Text(16, "D:\\Backup\\Files\\")
                                              .Text(1040, "pw")
                                              .Text(2072, "C:\\data\\a.txt")
                                              .U32(14380, 1)
                                              .U32(14384, 1)));
    // The restore was passed 5 as its last flag, yet offset 14384 holds 1, so a nonzero flag goes
    // out as 1. Its FALSE leaves 14380 at zero.
    EXPECT_EQ("", Difference(requests[2], Image(kQueueSize)
                                              .U32(0, 5)
                                              .U32(4, BACKUP_WANTS_NOTES)
                                              .Text(16, "E:\\R\\")
                                              .Text(1040, "pw")
                                              .Text(2072, "D:\\Backup\\Files\\C\\data\\a.txt")
                                              .U32(14384, 1)));
    // The store flag 3 is likewise sent as 1 at 14380. The empty password leaves offset 1040 all
    // zero.
    EXPECT_EQ("", Difference(requests[3], Image(kQueueSize)
                                              .U32(0, 2)
                                              .U32(4, BACKUP_WANTS_NOTES)
                                              .Text(16, "D:\\Backup\\Files\\")
                                              .Text(2072, "C:\\data\\b.txt")
                                              .U32(14380, 1)));
}

TEST_F(BackupSendersTest, StampRepliesAreReadWithinTheirField)
{
    CFakePipeServer server(m_backup.c_str(), kQueueSize);
    CString stamp;

    // A result of 1 copies the reply's text into the stamp and returns 1.
    server.Answer(StampReply(1, "20240307123456789-32-1234"));
    EXPECT_EQ(1, PipeGetFileStamp("C:\\a.txt", stamp));
    EXPECT_TRUE(stamp == "20240307123456789-32-1234");

    // A server that fills text1 and beyond without a NUL: the stamp ends
    // with the field.
    server.Answer(StampReply(1, std::string(1024, 'x') + "spill"));
    EXPECT_EQ(1, PipeGetFileStamp("C:\\a.txt", stamp));
    // 1024 x's followed by "spill" come back as 1023 x's, so the last byte of the field is never
    // taken as text.
    EXPECT_TRUE(stamp == std::string(1023, 'x').c_str());

    // A result of 0 leaves the caller's text untouched, even though the reply carries text.
    server.Answer(StampReply(0, "ignored"));
    stamp = "kept";
    EXPECT_EQ(0, PipeGetFileStamp("C:\\a.txt", stamp));
    EXPECT_TRUE(stamp == "kept");
}

TEST_F(BackupSendersTest, StoreAndRestoreReportTheOutcomeAndNoAnswerAsFailure)
{
    CFakePipeServer server(m_backup.c_str(), kQueueSize);
    // Wraps a reply in a deferred action, so the table can mix queued replies with connection
    // behaviours. It captures the server by reference, which outlives every case.
    const auto answer = [&](CFakePipeServer::Responder reply)
    { return [&server, reply] { server.Answer(reply); }; };
    struct Case
    {
        std::function<void()> behave;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {answer(StatusReply(0, kQueueSize)), kPipeDone, "100 and 0: done"},
        {answer(StatusReply(1, kQueueSize)), kPipeFailed, "100 and 1: failed"},
        {answer(StatusReply(7, kQueueSize)), kPipeFailed, "any other result is a failure"},
        {answer(StatusReply(0, kQueueSize, 0)), kPipeNoAnswer, "a reply without the status"},
        {answer(ShortReply()), kPipeNoAnswer, "a reply too short to hold a result"},
        {[&] { server.CloseEarly(); }, kPipeNoAnswer, "the server closes without a reply"},
        {[&] { server.Refuse(); }, kPipeNoAnswer, "the server drops the connection unread"},
    };
    // Each case sets the server's behaviour once, and that behaviour then serves both the store
    // and the restore call.
    for (const Case& c : cases)
    {
        c.behave();
        EXPECT_EQ(c.expected, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, FALSE, "")) << c.what;
        EXPECT_EQ(c.expected, PipeRestoreFile("D:\\B\\C\\a.txt", "C:\\", FALSE, FALSE, ""))
            << c.what;
    }
    CString stamp = "kept";
    // Indexes 3 to 6 are the four no-answer cases. With them the final count adds up as follows:
    // the 5 replying cases times 2 calls give 10, the closing case's 2 calls sent twice give 4,
    // and here the 2 reply cases give 2 and the closing case's one call sent twice gives 2, making
    // 18.
    for (size_t i = 3; i < 7; ++i)
    {
        cases[i].behave();
        EXPECT_EQ(kPipeNoAnswer, PipeGetFileStamp("C:\\a.txt", stamp)) << cases[i].what;
    }
    EXPECT_TRUE(stamp == "kept");
    // A refusing server reads nothing; one that closes without a reply gets
    // each request twice, as it is sent once more on a new connection.
    EXPECT_EQ(5 * 2 + 2 * 2 + 2 + 2, server.RequestCount());
}

TEST_F(BackupSendersTest, EmptyFirstTextsSendNothing)
{
    CFakePipeServer settings(m_settings.c_str(), kSettingsSize);
    // Both servers are ready to answer with success, so a zero result from the empty calls can
    // only mean nothing was sent.
    settings.Answer(StatusReply(1, kSettingsSize));
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    backup.Answer(StampReply(1, "stamp"));

    // The settings-pipe senders return 0 at once when their first text is empty.
    EXPECT_EQ(0, PipeSaveRegistryHives(""));
    EXPECT_EQ(0, PipeRestoreRegistryHives(CString()));
    EXPECT_EQ(0, PipeSetStartupEntryEnabled("", STARTUP_SCOPE_USER, TRUE));
    EXPECT_EQ(0, PipeDeleteStartupEntry("", STARTUP_SCOPE_USER));
    CString stamp = "kept";
    EXPECT_EQ(0, PipeGetFileStamp("", stamp));
    EXPECT_TRUE(stamp == "kept");
    // Nothing stored or restored is not a success.
    EXPECT_EQ(kPipeFailed, PipeStoreFile("", "D:\\B\\", FALSE, FALSE, ""));
    EXPECT_EQ(kPipeFailed, PipeRestoreFile("", "C:\\", FALSE, FALSE, ""));

    // One real request on each pipe: it is the first each server saw.
    EXPECT_EQ(1, PipeSaveRegistryHives("C:\\RegBackup"));
    EXPECT_EQ(1, PipeGetFileStamp("C:\\a.txt", stamp));
    ASSERT_TRUE(settings.WaitRequests(1));
    ASSERT_TRUE(backup.WaitRequests(1));
    // Each server saw exactly one connection's worth of opens, which shows the empty calls never
    // connected.
    EXPECT_EQ(kOpensPerConnection, settings.ConnectionCount());
    EXPECT_EQ(kOpensPerConnection, backup.ConnectionCount());
    // The first request on each pipe is the real one: code 3 for the hives save and code 1 for the
    // stamp.
    EXPECT_EQ(3u, ReadU32(settings.Requests()[0], 0));
    EXPECT_EQ(1u, ReadU32(backup.Requests()[0], 0));
}

TEST_F(BackupSendersTest, WithoutAServiceTheRunsRequestsRetryUntilItComes)
{
    // The default loop: the service appears during the pauses between the
    // waits, and the request reaches it. The clock starts before the
    // service's delay does, so a late start of this thread cannot shorten it.
    const ULONGLONG start = ::GetTickCount64();
    std::unique_ptr<CFakePipeServer> server;
    // The server is created on another thread after 1.5 s, while the sender in this thread keeps
    // retrying.
    std::thread starter(
        [&]
        {
            ::Sleep(1500);
            server = std::make_unique<CFakePipeServer>(m_backup.c_str(), kQueueSize);
            server->Answer(StampReply(1, "late stamp"));
        });
    CString stamp;
    const int result = PipeGetFileStamp("C:\\a.txt", stamp);
    const ULONGLONG elapsed = Since(start);
    // Joining before the checks ensures the thread has finished assigning the server before either
    // goes out of scope.
    starter.join();
    EXPECT_EQ(1, result);
    EXPECT_TRUE(stamp == "late stamp");
    // The bound of 1400 ms, below the 1500 ms delay, leaves slack for the tick counter's coarse
    // resolution.
    EXPECT_GE(elapsed, 1400u);
}

TEST_F(BackupSendersTest, WithoutAServiceTheRunsRequestsGiveNoAnswerAfterTheirAttempts)
{
    Limit(PipeSender::FileStamp, 4, 100, 100, 1000);
    Limit(PipeSender::StoreFile, 4, 100, 100, 1000);
    Limit(PipeSender::RestoreFile, 4, 100, 100, 1000);
    CString stamp = "kept";
    // No server exists on the pipe, so each sender runs out of attempts and reports kPipeNoAnswer.
    const int results[] = {
        PipeGetFileStamp("C:\\a.txt", stamp),
        PipeStoreFile("C:\\a.txt", "D:\\B\\", TRUE, TRUE, "pw"),
        PipeRestoreFile("D:\\B\\C\\a.txt", "C:\\", TRUE, TRUE, "pw"),
    };
    for (int result : results)
        EXPECT_EQ(kPipeNoAnswer, result);
    EXPECT_TRUE(stamp == "kept");

    // Four attempts make three pauses.
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(kPipeNoAnswer, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, FALSE, ""));
    // Three pauses must pass before the sender gives up, so the call cannot return in under about
    // 290 ms.
    EXPECT_GE(Since(start), 290u);
}

TEST_F(BackupSendersTest, AStopEventEndsTheRetryLoop)
{
    // The stop event passed below ends the retry loop early instead of letting it run to its full
    // length.
    CDelayedStop stop(300);
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(kPipeNoAnswer,
              PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, FALSE, "", stop.Handle()));
    EXPECT_LT(Since(start), 15000u) << "the whole loop takes about 19 s";
    CString stamp = "kept";
    // The same handle also ends the stamp sender's loop with no answer, and the caller's text
    // stays unchanged.
    EXPECT_EQ(kPipeNoAnswer, PipeGetFileStamp("C:\\a.txt", stamp, stop.Handle()));
    EXPECT_TRUE(stamp == "kept");
}

TEST_F(BackupSendersTest, AStoresLimitGrowsWithTheSizeOfItsFile)
{
    // Only the attempts and the two exchange limits change; the rest of the current policy is
    // kept.
    PipePolicy policy = GetPipePolicy(PipeSender::StoreFile);
    policy.attempts = 1;
    policy.exchangeMs = 200;
    policy.exchangeMsPerMiB = 400;
    SetPipePolicy(PipeSender::StoreFile, policy);
    TempFolder folder("pipe-store-limit");
    const CString large = folder / "large.bin";
    // 3 << 20 is 3,145,728 bytes, exactly 3 MiB.
    ASSERT_TRUE(WriteTextFile(large, std::string(3 << 20, 'a').c_str()));

    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    // The reply arrives after 800 ms. That is past the 200 ms limit for the unreadable file but
    // within the 1400 ms limit for the 3 MiB one.
    backup.Answer(StatusReply(0, kQueueSize), 800);
    // 200 ms for a file that cannot be read here; 200 ms + 3 x 400 ms for 3 MiB.
    EXPECT_EQ(kPipeNoAnswer, PipeStoreFile(folder / "missing.bin", "D:\\B\\", 0, 0, ""));
    EXPECT_EQ(kPipeDone, PipeStoreFile(large, "D:\\B\\", 0, 0, ""));
}

TEST_F(BackupSendersTest, AStopEventEndsASilentExchange)
{
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    // The server reads the request but never replies, so only the exchange limit or the stop event
    // can end the call.
    backup.NeverAnswer();
    CDelayedStop stop(300);
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(kPipeNoAnswer,
              PipeRestoreFile("D:\\B\\C\\a.txt", "C:\\", FALSE, FALSE, "", stop.Handle()));
    EXPECT_LT(Since(start), 60000u) << "the default limit is ten minutes";
    // One request means the stop ended the silent exchange without sending it again on a new
    // connection.
    EXPECT_EQ(1, backup.RequestCount());
}
