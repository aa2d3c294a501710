// The senders' refusal of a text longer than its field, and the log it
// goes to.
#include "tests/engine/PipeClientFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
class PipeSenderLogTest : public PipeClientFixture
{
};
} // namespace

// A text that fills its field to the last byte before the NUL goes whole;
// one character more and the sender refuses the request with a log line
// (cut, a path would name another file, a password be another key).
TEST_F(PipeSenderLogTest, LongTextsAreRefusedAndTextsThatFitGoWhole)
{
    // Clears lines left by earlier tests so that the count of nine below holds only this test's
    // refusals.
    g_senderLog.clear();
    SetPipeSenderLog(RecordSenderLine);
    CFakePipeServer settings(m_settings.c_str(), kSettingsSize);
    settings.Answer(NoReply());
    // 4095 characters plus the NUL fill a 4096-byte field exactly, so both texts must go through
    // whole.
    EXPECT_TRUE(PipeSendProxySettings(std::string(4095, 'h').c_str(), 3128,
                                      std::string(4095, 'l').c_str(), "pw", 1));
    ASSERT_TRUE(settings.WaitRequests(1));
    const std::string proxy = settings.Requests()[0];
    // The host field runs from 6156 to 10251 (6156 + 4095), where its NUL sits; the port follows
    // at 10252.
    EXPECT_EQ(std::string(4095, 'h'), proxy.substr(6156, 4095));
    EXPECT_EQ('\0', proxy[10251]);
    EXPECT_EQ(3128u, ReadU32(proxy, 10252));
    // The login starts right after the four port bytes (10252 + 4 = 10256) and ends with its NUL
    // at 14351.
    EXPECT_EQ(std::string(4095, 'l'), proxy.substr(10256, 4095));
    EXPECT_EQ('\0', proxy[14351]);
    EXPECT_EQ("pw", ReadText(proxy, 14352, 4096));
    // From here on each text is one character over its field; every call below adds one refusal
    // line to the log.
    EXPECT_FALSE(PipeSendProxySettings(std::string(4096, 'h').c_str(), 3128, "", "", 1));
    EXPECT_FALSE(PipeSendLanguage(std::string(4096, 'g').c_str()));
    EXPECT_FALSE(PipeSendUserProfile("S-1-5-21-0-0-0-1000", std::string(4096, 'p').c_str()));
    EXPECT_EQ(0, PipeSaveRegistryHives(std::string(4096, 'd').c_str()));
    // The connection count stays at that of the one accepted request, so the refused sends never
    // reach the server.
    EXPECT_EQ(kOpensPerConnection, settings.ConnectionCount());

    CFakePipeServer backup(m_backup.c_str(), kQueueSize);
    EXPECT_EQ(kPipeDone,
              PipeStoreFile(std::string(4095, 'f').c_str(), std::string(1023, 'r').c_str(), TRUE,
                            TRUE, std::string(1023, 'p').c_str()));
    ASSERT_TRUE(backup.WaitRequests(1));
    const std::string store = backup.Requests()[0];
    // The 1023-character folder fills a 1024-byte field starting at 16, with its NUL at 1039.
    EXPECT_EQ(std::string(1023, 'r'), store.substr(16, 1023));
    EXPECT_EQ('\0', store[1039]);
    EXPECT_EQ(std::string(1023, 'p'), store.substr(1040, 1023));
    EXPECT_EQ('\0', store[2063]);
    EXPECT_TRUE(AllZero(store, 2064, 8)) << "the gap between text2 and text3";
    // The path field starts at 2072, after eight zero bytes, and its NUL sits at 6167 (2072 +
    // 4095).
    EXPECT_EQ(std::string(4095, 'f'), store.substr(2072, 4095));
    EXPECT_EQ('\0', store[6167]);
    EXPECT_TRUE(AllZero(store, 6168, 8212));
    // Compress and encrypt sit at 14380 and 14384, past 8212 zero bytes after the path.
    EXPECT_EQ(1u, ReadU32(store, 14380));
    EXPECT_EQ(1u, ReadU32(store, 14384));
    EXPECT_TRUE(AllZero(store, 14388, 1040));

    // Eight characters of prefix plus 4088 make 4096, one over the path limit.
    const std::string path = "C:\\data\\" + std::string(4088, 'f');
    // 1024 characters, one over the 1023 that the password field holds.
    const std::string secret(1024, 's');
    EXPECT_EQ(kPipeFailed, PipeStoreFile(path.c_str(), "D:\\Backup\\Files\\", FALSE, FALSE, ""));
    EXPECT_EQ(kPipeFailed,
              PipeStoreFile("C:\\a.txt", std::string(1024, 'r').c_str(), FALSE, FALSE, ""));
    EXPECT_EQ(kPipeFailed,
              PipeStoreFile("C:\\a.txt", "D:\\Backup\\Files\\", FALSE, TRUE, secret.c_str()));
    EXPECT_EQ(kPipeFailed, PipeRestoreFile("D:\\b.txt", "E:\\R\\", FALSE, TRUE, secret.c_str()));
    CString stamp("kept");
    // A refused stamp request returns 0 and leaves the caller's text untouched.
    EXPECT_EQ(0, PipeGetFileStamp(path.c_str(), stamp));
    EXPECT_STREQ(stamp, "kept");
    EXPECT_EQ(kOpensPerConnection, backup.ConnectionCount());
    SetPipeSenderLog(nullptr);

    // One line for each refusal; a password is never written out.
    ASSERT_EQ(g_senderLog.size(), 9u);
    EXPECT_NE(g_senderLog[0].find("proxy host is longer than 4095 characters"), std::string::npos)
        << g_senderLog[0];
    EXPECT_NE(g_senderLog[4].find("path is longer than 4095 characters (C:\\data\\fff"),
              std::string::npos)
        << g_senderLog[4];
    EXPECT_NE(g_senderLog[5].find("folder is longer than 1023 characters (C:\\a.txt)"),
              std::string::npos)
        << g_senderLog[5];
    EXPECT_NE(g_senderLog[6].find("password is longer than 1023 characters (C:\\a.txt)"),
              std::string::npos)
        << g_senderLog[6];
    // A run of nine password characters would show that some of the secret was echoed in a log
    // line.
    for (const std::string& line : g_senderLog)
        EXPECT_EQ(line.find("sssssssss"), std::string::npos) << line;
}
