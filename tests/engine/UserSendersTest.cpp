// The USER senders: the bare notices and whether a program listens.
#include "tests/engine/PipeClientFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
class UserSendersTest : public PipeClientFixture
{
};
} // namespace

TEST_F(UserSendersTest, UserNoticesAreBareCommandsAndTellWhetherAProgramListens)
{
    EXPECT_FALSE(PipeActivateRunningInstance());
    EXPECT_FALSE(PipeNotifyServiceStopping());

    CFakePipeServer server(m_user.c_str(), kQueueSize);
    server.Answer(NoReply());
    EXPECT_TRUE(PipeActivateRunningInstance());
    EXPECT_TRUE(PipeNotifyServiceStopping());
    ASSERT_TRUE(server.WaitRequests(2));
    EXPECT_EQ("", Difference(server.Requests()[0], Image(kQueueSize).U32(0, 2)));
    EXPECT_EQ("", Difference(server.Requests()[1], Image(kQueueSize).U32(0, 4)));

    // A program of this user and session was there: true even though the
    // write came to nothing. (Who serves is asked of the pipe once it is
    // open; a server that drops the connection at once may be gone before,
    // so the test tells who it is.)
    SetPipeServerProcessProbe(ServerOfThisUserAndSession);
    server.Refuse();
    EXPECT_TRUE(PipeActivateRunningInstance());
    SetPipeServerProcessProbe(nullptr);
}
