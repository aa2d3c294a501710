// Who serves a pipe: a stranger on the service's pipes gets nothing, and a
// second start hands over only to a program of its user and session.
#include "tests/engine/PipeClientFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
class PipeServerCheckTest : public PipeClientFixture
{
};
// Plays a service whose process is another than the pipe's server.
DWORD WINAPI AnotherProcess()
{
    return GetCurrentProcessId() + 4;
}
} // namespace

// A process that took the service's pipe names (while the service was away)
// gets neither a password nor a path: every sender treats it as no service,
// and the program's log says so once.
TEST_F(PipeServerCheckTest, APipeServerThatIsNotTheServiceGetsNothing)
{
    g_senderLog.clear();
    SetPipeSenderLog(RecordSenderLine);
    CFakePipeServer settings(m_settings.c_str(), kSettingsSize);
    settings.Answer(StatusReply(1, kSettingsSize));
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    backup.Answer(StatusReply(0, kQueueSize));

    SetServiceProcessProbe(AnotherProcess);
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(kPipeNoAnswer,
              PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, TRUE, "secret", nullptr, cancel));
    // The others storing beside it stop too, as for a service that does not
    // answer.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(cancel, 0));
    CloseHandle(cancel);
    CString stamp = "kept";
    EXPECT_EQ(kPipeNoAnswer, PipeGetFileStamp("C:\\a.txt", stamp));
    EXPECT_EQ(kPipeNoAnswer, PipeRestoreFile("D:\\B\\C\\a.txt", "C:\\", FALSE, TRUE, "secret"));
    EXPECT_FALSE(PipeSendProxySettings("proxy", 3128, "login", "password", 1));
    EXPECT_EQ(0, PipeSetStartupEntryEnabled("Tool", STARTUP_SCOPE_USER, FALSE));
    EXPECT_TRUE(stamp == "kept");
    EXPECT_EQ(0, backup.RequestCount());
    EXPECT_EQ(0, settings.RequestCount());
    EXPECT_EQ(1u, CountLines("not by the service"));
    EXPECT_EQ(1u, g_senderLog.size());

    // The service again: served, and a later stranger is logged anew.
    SetServiceProcessProbe(GetCurrentProcessId);
    EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, TRUE, "secret"));
    EXPECT_EQ(1, backup.RequestCount());
    SetServiceProcessProbe(AnotherProcess);
    EXPECT_EQ(kPipeNoAnswer, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, TRUE, "secret"));
    EXPECT_EQ(2u, CountLines("not by the service"));

    // The service control manager never names this test's process.
    SetServiceProcessProbe(nullptr);
    EXPECT_NE(GetServiceProcessId(), GetCurrentProcessId());
    EXPECT_EQ(kPipeNoAnswer, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, TRUE, "secret"));
    EXPECT_EQ(1, backup.RequestCount());
    SetServiceProcessProbe(GetCurrentProcessId);
    SetPipeSenderLog(nullptr);
}

// A second start ends only for a program of its own user and session:
// another user's (or another session's) program holding the USER pipe
// neither gets the notice nor makes this one end, and the log says why.
TEST_F(PipeServerCheckTest, ASecondStartHandsOverOnlyToAProgramOfItsUserAndSession)
{
    CFakePipeServer user(m_user.c_str(), kQueueSize);
    user.Answer(NoReply());
    // The reasons are kept until the program's log exists.
    SetPipeSenderLog(nullptr);
    SetPipeServerProcessProbe(ServerOfAnotherUser);
    EXPECT_FALSE(PipeActivateRunningInstance());
    SetPipeServerProcessProbe(ServerInAnotherSession);
    EXPECT_FALSE(PipeActivateRunningInstance());
    EXPECT_EQ(0, user.RequestCount());
    g_senderLog.clear();
    SetPipeSenderLog(RecordSenderLine);
    ASSERT_EQ(2u, g_senderLog.size());
    EXPECT_EQ(1u, CountLines("of another user: this program runs on its own"));
    EXPECT_EQ(1u, CountLines("of another session: this program runs on its own"));

    SetPipeServerProcessProbe(ServerOfThisUserAndSession);
    EXPECT_TRUE(PipeActivateRunningInstance());
    ASSERT_TRUE(user.WaitRequests(1));
    EXPECT_EQ(ReadU32(user.Requests()[0], 0), static_cast<uint32_t>(USER_BRING_TO_FRONT));

    // Read from the pipe itself: the fake server is this process.
    SetPipeServerProcessProbe(nullptr);
    PipeServerProcess server;
    {
        CInstanceHolder holder(m_user);
        ASSERT_TRUE(ReadPipeServerProcess(holder.Handle(), server));
    }
    EXPECT_EQ(server.processId, GetCurrentProcessId());
    EXPECT_TRUE(server.sameUser);
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(server.sessionId, session);
    EXPECT_TRUE(PipeActivateRunningInstance());
    SetPipeSenderLog(nullptr);
}

namespace
{
// The opens of the pipes and the server checks, in order: "identification"
// or "impersonation" for an open at that level, "check" for a look at the
// server (two looks in a row count once).
std::vector<std::string> g_steps;
bool g_trustedServer = true;

void RecordOpen(const char*, DWORD level)
{
    g_steps.push_back(level == SECURITY_IDENTIFICATION  ? "identification"
                      : level == SECURITY_IMPERSONATION ? "impersonation"
                                                        : "other level");
}
void RecordCheck()
{
    if (g_steps.empty() || g_steps.back() != "check")
        g_steps.push_back("check");
}
DWORD WINAPI RecordedService()
{
    RecordCheck();
    return g_trustedServer ? GetCurrentProcessId() : GetCurrentProcessId() + 4;
}
bool RecordedUserServer(HANDLE pipe, PipeServerProcess& server)
{
    RecordCheck();
    return ServerOfThisUserAndSession(pipe, server);
}
using Steps = std::vector<std::string>;
} // namespace

// A sender opens the service's pipe at identification level first: its
// server learns who the client is but cannot act as him. Only once that
// server passed the check is the pipe opened again at impersonation level
// (and its server checked again) for the request. A stranger never sees an
// impersonation-level open. (Wine 8 hands every server an impersonation
// token whatever the client asked for: the levels are checked as asked.)
TEST_F(PipeServerCheckTest, TheImpersonationLevelIsAskedForOnlyOnceTheServerPassed)
{
    CFakePipeServer settings(m_settings.c_str(), kSettingsSize);
    settings.Answer(StatusReply(1, kSettingsSize));
    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    CFakePipeServer user(m_user.c_str(), kQueueSize);
    user.Answer(NoReply());
    SetServiceProcessProbe(RecordedService);
    SetPipeServerProcessProbe(RecordedUserServer);
    SetPipeOpenObserver(RecordOpen);
    const Steps passed = {"identification", "check", "impersonation", "check"};

    g_steps.clear();
    EXPECT_EQ(1, PipeSaveRegistryHives("C:\\RegBackup"));
    EXPECT_EQ(g_steps, passed);

    // A kept connection is opened the two ways once, for all its requests.
    g_steps.clear();
    {
        CKeptBackupConnection kept;
        EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\a.txt", "D:\\B\\", FALSE, TRUE, "secret"));
        EXPECT_EQ(kPipeDone, PipeStoreFile("C:\\b.txt", "D:\\B\\", FALSE, TRUE, "secret"));
    }
    EXPECT_EQ(g_steps, passed);
    EXPECT_EQ(2, backup.RequestCount());

    // A server that is not the service: one open at identification level,
    // and nothing more.
    g_trustedServer = false;
    g_steps.clear();
    EXPECT_EQ(kPipeNoAnswer, PipeStoreFile("C:\\c.txt", "D:\\B\\", FALSE, TRUE, "secret"));
    EXPECT_EQ(g_steps, Steps({"identification", "check"}));
    g_steps.clear();
    EXPECT_FALSE(PipeSendLanguage("Deutsch"));
    EXPECT_EQ(g_steps, Steps({"identification", "check"}));
    EXPECT_EQ(2, backup.RequestCount());
    EXPECT_EQ(1, settings.RequestCount());

    // The USER pipe needs no more than identification: one open.
    g_steps.clear();
    EXPECT_TRUE(PipeActivateRunningInstance());
    EXPECT_EQ(g_steps, Steps({"identification", "check"}));
    g_steps.clear();
    EXPECT_TRUE(PipeNotifyServiceStopping());
    EXPECT_EQ(g_steps, Steps({"identification"}));

    SetPipeOpenObserver(nullptr);
    SetPipeServerProcessProbe(nullptr);
    SetServiceProcessProbe(GetCurrentProcessId);
    g_trustedServer = true;
}
