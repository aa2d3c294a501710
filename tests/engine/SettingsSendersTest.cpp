// The SETTINGS senders: the records they write and how they read a reply.
#include "tests/engine/PipeClientFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
class SettingsSendersTest : public PipeClientFixture
{
};
} // namespace

TEST_F(SettingsSendersTest, OneWaySettingsRequestsCarryEachFieldAtItsOffset)
{
    CFakePipeServer server(m_settings.c_str(), kSettingsSize);
    server.Answer(NoReply());

    EXPECT_TRUE(PipeSendProxySettings("proxy.example.com", 8080, "jo", "s3cret", 2));
    EXPECT_TRUE(PipeSendLanguage("Deutsch"));
    EXPECT_TRUE(PipeSendUserProfile("S-1-5-21-0-0-0-1000", "C:\\users\\jo\\Application Data"));
    ASSERT_TRUE(server.WaitRequests(3));

    const std::vector<std::string> requests = server.Requests();
    EXPECT_EQ("", Difference(requests[0], Image(kSettingsSize)
                                              .U32(0, 1)
                                              .Text(6156, "proxy.example.com")
                                              .U32(10252, 8080)
                                              .Text(10256, "jo")
                                              .Text(14352, "s3cret")
                                              .U32(18448, 2)));
    EXPECT_EQ("", Difference(requests[1], Image(kSettingsSize).U32(0, 5).Text(18452, "Deutsch")));
    EXPECT_EQ("", Difference(requests[2], Image(kSettingsSize)
                                              .U32(0, 8)
                                              .Text(22548, "S-1-5-21-0-0-0-1000")
                                              .Text(26644, "C:\\users\\jo\\Application Data")));
}

TEST_F(SettingsSendersTest, SettingsTransactionsCarryKeyScopeAndEnableFlagAndReturnTheResult)
{
    CFakePipeServer server(m_settings.c_str(), kSettingsSize);
    server.Answer(StatusReply(1, kSettingsSize));

    EXPECT_EQ(1, PipeCompactRegistryHives());
    EXPECT_EQ(1, PipeSaveRegistryHives("C:\\RegBackup"));
    EXPECT_EQ(1, PipeRestoreRegistryHives("C:\\RegBackup\\old"));
    EXPECT_EQ(1, PipeSetStartupEntryEnabled("Tool", STARTUP_SCOPE_USER, TRUE));
    EXPECT_EQ(1, PipeSetStartupEntryEnabled("Tool", STARTUP_SCOPE_MACHINE, 7));
    EXPECT_EQ(1, PipeSetStartupEntryEnabled("Tool", STARTUP_SCOPE_MACHINE, FALSE));
    EXPECT_EQ(1, PipeDeleteStartupEntry("Other tool", STARTUP_SCOPE_MACHINE));
    ASSERT_TRUE(server.WaitRequests(7));

    const std::vector<std::string> requests = server.Requests();
    // The compaction goes out in a record of the BACKUP pipe's size.
    EXPECT_EQ("", Difference(requests[0], Image(kQueueSize).U32(0, 2)));
    EXPECT_EQ("",
              Difference(requests[1], Image(kSettingsSize).U32(0, 3).Text(12, "C:\\RegBackup")));
    EXPECT_EQ(
        "", Difference(requests[2], Image(kSettingsSize).U32(0, 4).Text(12, "C:\\RegBackup\\old")));
    EXPECT_EQ("",
              Difference(requests[3],
                         Image(kSettingsSize).U32(0, 6).U32(4, 2).Text(12, "Tool").U32(18448, 1)));
    // Any non-zero enable goes out as 1.
    EXPECT_EQ("",
              Difference(requests[4],
                         Image(kSettingsSize).U32(0, 6).U32(4, 1).Text(12, "Tool").U32(18448, 1)));
    EXPECT_EQ("",
              Difference(requests[5], Image(kSettingsSize).U32(0, 6).U32(4, 1).Text(12, "Tool")));
    EXPECT_EQ("", Difference(requests[6],
                             Image(kSettingsSize).U32(0, 7).U32(4, 1).Text(12, "Other tool")));

    server.Answer(StatusReply(0, kSettingsSize));
    EXPECT_EQ(0, PipeDeleteStartupEntry("Tool", STARTUP_SCOPE_USER));
}

// A one-way request waits for the service to close its end, so that the
// service can still learn who sent it; at most 2 s for one that never does.
TEST_F(SettingsSendersTest, OneWaySendersWaitForTheServiceToCloseFirst)
{
    CFakePipeServer server(m_settings.c_str(), kSettingsSize);
    server.Answer(NoReply(), 600);
    ULONGLONG start = ::GetTickCount64();
    EXPECT_TRUE(PipeSendUserProfile("S-1-5-21-0-0-0-1000", "C:\\users\\jo"));
    ULONGLONG spent = ::GetTickCount64() - start;
    EXPECT_GE(spent, 500u) << "closed before the service";
    EXPECT_TRUE(server.WaitEnded(kOpensPerConnection));

    server.NeverAnswer();
    start = ::GetTickCount64();
    EXPECT_TRUE(PipeSendLanguage("Deutsch"));
    spent = ::GetTickCount64() - start;
    EXPECT_GE(spent, 1900u);
    EXPECT_LT(spent, 30000u) << "the wait has its limit";
    EXPECT_TRUE(server.WaitEnded(2 * kOpensPerConnection));
}

TEST_F(SettingsSendersTest, SettingsRepliesWithoutTheStatusAreNotDone)
{
    CFakePipeServer server(m_settings.c_str(), kSettingsSize);
    server.Answer(StatusReply(1, kSettingsSize, 0));
    EXPECT_EQ(0, PipeSaveRegistryHives("C:\\RegBackup"));
    EXPECT_EQ(0, PipeCompactRegistryHives());
    server.Answer(ShortReply());
    EXPECT_EQ(0, PipeSetStartupEntryEnabled("Tool", STARTUP_SCOPE_USER, TRUE));
    server.CloseEarly();
    EXPECT_EQ(0, PipeRestoreRegistryHives("C:\\RegBackup"));
    server.Refuse();
    EXPECT_EQ(0, PipeDeleteStartupEntry("Tool", STARTUP_SCOPE_USER));
}

TEST_F(SettingsSendersTest, WithoutAServiceTheUserInterfaceSendersGiveUpAtOnce)
{
    // With the full loop of 20 waits and 19 one-second pauses each of these
    // would hold the window for about 19 s; all of them together stay well
    // below one such loop, however busy the machine.
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_FALSE(PipeSendProxySettings("h", 1, "l", "p", 1));
    EXPECT_FALSE(PipeSendLanguage("English"));
    EXPECT_FALSE(PipeSendUserProfile("S-1-5-21", "C:\\x"));
    EXPECT_EQ(0, PipeCompactRegistryHives());
    EXPECT_EQ(0, PipeSaveRegistryHives("C:\\RegBackup"));
    EXPECT_EQ(0, PipeRestoreRegistryHives("C:\\RegBackup"));
    EXPECT_EQ(0, PipeSetStartupEntryEnabled("Tool", STARTUP_SCOPE_USER, TRUE));
    EXPECT_EQ(0, PipeDeleteStartupEntry("Tool", STARTUP_SCOPE_USER));
    EXPECT_FALSE(PipeActivateRunningInstance());
    EXPECT_FALSE(PipeNotifyServiceStopping());
    EXPECT_LT(Since(start), 15000u);
}
