#include "engine/PipeServerCheck.h"

#include "foundation/Security.h"
#include "foundation/ServiceHandle.h"
#include "foundation/String.h"
#include "engine/IpcRecords.h"
#include "engine/PipeSenderLog.h"

#include <atomic>
#include <vector>

namespace
{
// The service's process id as last asked, and when (GetTickCount64).
constexpr ULONGLONG kServiceProcessKeptMs = 1000;
SRWLOCK g_serviceLock = SRWLOCK_INIT;
DWORD g_serviceProcess = 0;
ULONGLONG g_serviceAskedAt = 0;
bool g_serviceAsked = false;
std::atomic<ServiceProcessProbe> g_serviceProbe{nullptr};
std::atomic<PipeServerProcessProbe> g_serverProbe{nullptr};
// Whether a refused server end of the service's pipes has been logged since
// the service last served them.
std::atomic<bool> g_untrustedLogged{false};

// The service control manager's answer: the running service's process id,
// or 0.
DWORD AskServiceManager()
{
    CServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.IsOpen())
        return 0;
    CServiceHandle service(::OpenServiceA(manager.Get(), kServiceName, SERVICE_QUERY_STATUS));
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!service.IsOpen() ||
        !::QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO,
                                reinterpret_cast<BYTE*>(&status), sizeof status, &needed))
        return 0;
    // A process id is the service's only while it runs (or stops, still
    // serving what it had in hand); a stopped service's slot may name a
    // process that took the number since.
    if (status.dwCurrentState != SERVICE_RUNNING && status.dwCurrentState != SERVICE_STOP_PENDING)
        return 0;
    return status.dwProcessId;
}

// The service's process id; `fresh`: never the kept answer.
DWORD ServiceProcessId(bool fresh)
{
    if (ServiceProcessProbe probe = g_serviceProbe.load())
        return probe();
    const ULONGLONG now = ::GetTickCount64();
    ::AcquireSRWLockShared(&g_serviceLock);
    const bool kept = !fresh && g_serviceAsked && now - g_serviceAskedAt < kServiceProcessKeptMs;
    const DWORD process = g_serviceProcess;
    ::ReleaseSRWLockShared(&g_serviceLock);
    if (kept)
        return process;
    const DWORD asked = AskServiceManager();
    ::AcquireSRWLockExclusive(&g_serviceLock);
    g_serviceProcess = asked;
    g_serviceAskedAt = ::GetTickCount64();
    g_serviceAsked = true;
    ::ReleaseSRWLockExclusive(&g_serviceLock);
    return asked;
}

// The service's pipe is served by the service. A process id can be taken
// again once its process has ended, so the kept answer counts only for a
// second after the service manager gave it.
bool IsServiceServer(HANDLE pipe, const char* pipeName)
{
    ULONG server = 0;
    DWORD expected = 0;
    const bool known = ::GetNamedPipeServerProcessId(pipe, &server) != FALSE;
    if (known)
    {
        expected = ServiceProcessId(false);
        if (expected != server)
            expected = ServiceProcessId(true); // the service may have started again
    }
    if (known && expected != 0 && expected == server)
    {
        g_untrustedLogged.store(false);
        return true;
    }
    if (!g_untrustedLogged.exchange(true))
    {
        CString line;
        if (!known)
            line.Format(
                "Not sent to the service: the server of %s cannot be told (error %lu)\r\n\r\n",
                pipeName, ::GetLastError());
        else if (expected == 0)
            line.Format("Not sent to the service: %s is served by process %lu, and the service "
                        "is not running\r\n\r\n",
                        pipeName, static_cast<unsigned long>(server));
        else
            line.Format("Not sent to the service: %s is served by process %lu, not by the "
                        "service (process %lu)\r\n\r\n",
                        pipeName, static_cast<unsigned long>(server),
                        static_cast<unsigned long>(expected));
        WritePipeSenderLog(line);
    }
    return false;
}

// A program of this user and session serves the pipe; else why not is
// logged.
bool IsSameUserServer(HANDLE pipe)
{
    PipeServerProcess server;
    const PipeServerProcessProbe probe = g_serverProbe.load();
    const bool known = probe != nullptr ? probe(pipe, server) : ReadPipeServerProcess(pipe, server);
    DWORD session = 0;
    if (known && server.sameUser && ::ProcessIdToSessionId(::GetCurrentProcessId(), &session) &&
        session == server.sessionId)
        return true;
    CString line;
    if (!known)
        line.Format("The USER pipe's server cannot be told (error %lu): this program runs on "
                    "its own\r\n\r\n",
                    ::GetLastError());
    else
        line.Format("The USER pipe is held by process %lu of %s: this program runs on its "
                    "own\r\n\r\n",
                    static_cast<unsigned long>(server.processId),
                    server.sameUser ? "another session" : "another user");
    WritePipeSenderLog(line);
    return false;
}
} // namespace

DWORD GetServiceProcessId()
{
    return ServiceProcessId(false);
}

void SetServiceProcessProbe(ServiceProcessProbe probe)
{
    g_serviceProbe.store(probe);
    g_untrustedLogged.store(false);
}

bool ReadPipeServerProcess(HANDLE pipe, PipeServerProcess& server)
{
    ULONG process = 0;
    ULONG session = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &process) ||
        !::GetNamedPipeServerSessionId(pipe, &session))
        return false;
    bool sameUser = false;
    // Another user's process does not open for this one: not the same user.
    HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle != nullptr)
    {
        CAccessToken theirs;
        CAccessToken ours;
        std::vector<BYTE> theirUser;
        std::vector<BYTE> ourUser;
        sameUser = theirs.OpenProcess(handle, TOKEN_QUERY) &&
                   ours.OpenProcess(::GetCurrentProcess(), TOKEN_QUERY) &&
                   ReadTokenInformation(theirs.Get(), TokenUser, theirUser) &&
                   ReadTokenInformation(ours.Get(), TokenUser, ourUser) &&
                   ::EqualSid(reinterpret_cast<TOKEN_USER*>(theirUser.data())->User.Sid,
                              reinterpret_cast<TOKEN_USER*>(ourUser.data())->User.Sid);
        ::CloseHandle(handle);
    }
    server.processId = process;
    server.sessionId = session;
    server.sameUser = sameUser;
    return true;
}

void SetPipeServerProcessProbe(PipeServerProcessProbe probe)
{
    g_serverProbe.store(probe);
}

bool IsTrustedPipeServer(HANDLE pipe, const char* pipeName, PipeServerCheck check)
{
    switch (check)
    {
    case PipeServerCheck::Service:
        return IsServiceServer(pipe, pipeName);
    case PipeServerCheck::SameUserAndSession:
        return IsSameUserServer(pipe);
    case PipeServerCheck::None:
        break;
    }
    return true;
}
