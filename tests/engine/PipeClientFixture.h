// What the tests of the pipe clients share: the byte images a request is
// held against, stand-in replies, and the fixture that points the three
// pipe names at the test's own servers and gives every sender its default
// policy back at the end.
#ifndef BRINDLEWOX_TESTS_ENGINE_PIPECLIENTFIXTURE_H
#define BRINDLEWOX_TESTS_ENGINE_PIPECLIENTFIXTURE_H

#include "engine/PipeClient.h"
#include "foundation/Sync.h"
#include "tests/support/FakePipeServer.h"
#include "tests/support/ServiceInThisProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

constexpr DWORD kSettingsSize = 30740;
constexpr DWORD kQueueSize = 15428;
// The connections a test server sees for each connection a sender makes to
// the service's pipes: one opened at identification level for the server
// check, then the one that carries the requests.
constexpr int kOpensPerConnection = 2;

// A byte image built from literal offsets, to hold what a sender wrote
// against.
class Image
{
public:
    explicit Image(size_t size) : m_bytes(size, '\0') {}
    Image& U32(size_t offset, uint32_t value)
    {
        WriteU32(m_bytes, offset, value);
        return *this;
    }
    Image& Text(size_t offset, const std::string& text)
    {
        m_bytes.replace(offset, text.size(), text);
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Empty when the two images are equal, else where they first differ.
inline std::string Difference(const std::string& actual, const Image& expected)
{
    const std::string& wanted = expected.Bytes();
    if (actual.size() != wanted.size())
        return std::to_string(actual.size()) + " bytes instead of " + std::to_string(wanted.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        if (actual[i] != wanted[i])
        {
            return "offset " + std::to_string(i) + " holds " +
                   std::to_string(static_cast<unsigned char>(actual[i])) + " instead of " +
                   std::to_string(static_cast<unsigned char>(wanted[i]));
        }
    }
    return std::string();
}

// A reply of the service's kind carrying a stamp text in text1.
inline CFakePipeServer::Responder StampReply(uint32_t result, const std::string& text1)
{
    return [=](const std::string& request)
    {
        std::string reply = StatusReply(result, kQueueSize)(request);
        reply.replace(16, text1.size(), text1);
        return reply;
    };
}

// The status alone, without the result behind it.
inline CFakePipeServer::Responder ShortReply()
{
    return [](const std::string&)
    {
        std::string reply;
        WriteU32(reply, 0, 100);
        return reply;
    };
}

inline ULONGLONG Since(ULONGLONG start)
{
    return ::GetTickCount64() - start;
}

// A manual-reset event, set from another thread after a delay.
class CDelayedStop
{
public:
    explicit CDelayedStop(DWORD delayMs)
    {
        m_event.Attach(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        m_thread = std::thread(
            [this, delayMs]
            {
                ::Sleep(delayMs);
                ::SetEvent(m_event.GetHandle());
            });
    }
    ~CDelayedStop() { m_thread.join(); }
    HANDLE Handle() const { return m_event.GetHandle(); }

private:
    CEvent m_event;
    std::thread m_thread;
};

// A client of the test's own that holds a pipe's one instance.
class CInstanceHolder
{
public:
    explicit CInstanceHolder(const std::string& pipeName)
    {
        EXPECT_TRUE(::WaitNamedPipeA(pipeName.c_str(), 30000));
        m_pipe.Attach(::CreateFileA(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(m_pipe.IsOpen());
    }
    void Release() { m_pipe.Close(); }
    HANDLE Handle() const { return m_pipe.GetHandle(); }

private:
    CFile m_pipe;
};

class PipeClientFixture : public ::testing::Test
{
protected:
    // The test's own servers stand in for the service.
    CServiceInThisProcess m_serviceHere;

    void SetUp() override
    {
        // Names of this test program alone: a service running in the same
        // Wine session, or another test, is never met.
        m_settings = UniquePipeName("settings");
        m_backup = UniquePipeName("backup");
        m_user = UniquePipeName("user");
        SetIpcPipeName(IpcPipe::Settings, m_settings.c_str());
        SetIpcPipeName(IpcPipe::Backup, m_backup.c_str());
        SetIpcPipeName(IpcPipe::User, m_user.c_str());
        for (int i = 0; i < static_cast<int>(PipeSender::Count); ++i)
            m_policies[i] = GetPipePolicy(static_cast<PipeSender>(i));
    }

    // The defaults again, for the tests that follow in the same process.
    void TearDown() override
    {
        for (int i = 0; i < static_cast<int>(PipeSender::Count); ++i)
            SetPipePolicy(static_cast<PipeSender>(i), m_policies[i]);
        SetIpcPipeName(IpcPipe::Settings, kSettingsPipeName);
        SetIpcPipeName(IpcPipe::Backup, kBackupPipeName);
        SetIpcPipeName(IpcPipe::User, kUserPipeName);
    }

    // Shortens a sender's limits so that a time-out takes a moment.
    static void Limit(PipeSender sender, DWORD attempts, DWORD waitMs, DWORD pauseMs,
                      DWORD exchangeMs)
    {
        PipePolicy policy = GetPipePolicy(sender);
        policy.attempts = attempts;
        policy.waitMs = waitMs;
        policy.pauseMs = pauseMs;
        policy.exchangeMs = exchangeMs;
        policy.exchangeMsPerMiB = 0;
        SetPipePolicy(sender, policy);
    }

    std::string m_settings;
    std::string m_backup;
    std::string m_user;
    PipePolicy m_policies[static_cast<int>(PipeSender::Count)];
};

// The server end as a second start may meet it: a program of this user in
// this session, of another user, or of this user in another session.
inline bool ServerOfThisUserAndSession(HANDLE, PipeServerProcess& server)
{
    server.processId = GetCurrentProcessId();
    server.sameUser = true;
    return ProcessIdToSessionId(server.processId, &server.sessionId) != FALSE;
}
inline bool ServerOfAnotherUser(HANDLE pipe, PipeServerProcess& server)
{
    const bool known = ServerOfThisUserAndSession(pipe, server);
    server.sameUser = false;
    return known;
}
inline bool ServerInAnotherSession(HANDLE pipe, PipeServerProcess& server)
{
    const bool known = ServerOfThisUserAndSession(pipe, server);
    ++server.sessionId;
    return known;
}

// The sender log's lines, as a test records them (SetPipeSenderLog).
inline std::vector<std::string> g_senderLog;
inline void RecordSenderLine(const char* line)
{
    g_senderLog.push_back(line);
}
// The recorded lines that hold `text`.
inline size_t CountLines(const char* text)
{
    size_t count = 0;
    for (const std::string& line : g_senderLog)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

#endif
