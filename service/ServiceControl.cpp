#include "service/ServiceControl.h"

#include "foundation/Sync.h"
#include "service/CrashHandler.h"
#include "service/ServerThreads.h"
#include "service/ServiceLog.h"
#include "service/ServiceProgram.h"

#include <algorithm>
#include <atomic>

namespace
{
// How often the stop opens the pipes of servers still waiting for a client,
// and how often it tells the service control manager it still stops.
constexpr ULONGLONG kReleaseInterval = 500;
constexpr ULONGLONG kProgressInterval = 1000;

// Guards the status record, its handle, the check-point counter and the stop
// event: the service's thread and the dispatcher's thread (the control
// handler) both use them. A critical section may be entered again by the
// thread that holds it.
CCriticalSection g_statusLock;
SERVICE_STATUS g_status = {kReportedServiceType, SERVICE_STOPPED, 0, NO_ERROR, 0, 0, 0};
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
DWORD g_checkPoint = 1;
// Made by StartServerThreads; set by the stop control, which releases
// RunService into the stop; closed at the end of the stop.
HANDLE g_stopEvent = nullptr;

ServiceControlHooks g_hooks = {::SetServiceStatus, SendServiceStopNotice, ::ExitProcess};
// Set once SERVICE_RUNNING was reported: only a service that ran tells the
// main program it stops (the notice ends the main program).
std::atomic<bool> g_wasRunning{false};
// Set when a stop left a server running at its bound.
std::atomic<bool> g_serverLeft{false};

// Every server thread begins here: the alive flag is cleared however the
// procedure ends (an exception is caught and reported by the worker's own
// entry, one level up).
unsigned __stdcall ServerThreadEntry(void* parameter)
{
    ServerThread* server = static_cast<ServerThread*>(parameter);
    struct ClearAlive
    {
        ServerThread* server;
        ~ClearAlive() { server->alive.store(0); }
    } clearAlive{server};
    return server->procedure(nullptr);
}

DWORD StartServerThread(ServerThread& server)
{
    // Set before the thread exists, so that a thread that ends at once
    // cannot clear it first and have it set again afterwards.
    server.alive.store(1);
    ::SetLastError(NO_ERROR);
    if (server.worker.Start(ServerThreadEntry, &server))
        return NO_ERROR;
    const DWORD error = ::GetLastError();
    server.alive.store(0);
    // A thread that began and ended at once left no error on this thread.
    return error != NO_ERROR ? error : ERROR_SERVICE_NO_THREAD;
}

bool IsWaitedFor(ServerThread& server)
{
    // A thread that ended counts as ended whatever its flag says.
    return server.alive.load() != 0 && !server.worker.HasEnded();
}

// Whether a server still runs.
bool AnyServerWaitedFor(ServerThread* servers)
{
    for (int i = 0; i < kServerThreadCount; i++)
    {
        if (IsWaitedFor(servers[i]))
            return true;
    }
    return false;
}

const char* ServerName(const ServerThread& server)
{
    return server.pipe == IpcPipe::Settings ? "SETTINGS" : "BACKUP";
}

// What the stop saw of one server past its bound: whether it waited for its
// whole work, and when that work ended.
struct PastTheBound
{
    bool waitedForWork = false;
    ULONGLONG workEndedAt = 0;
};

// Past the stop's bound: whether the server still holds the stop. One that
// may not be left does, and so does one whose whole work (a registry hive
// task) is under way: hives kept whole matter more than the bound, and the
// stop reports its progress meanwhile. Once that work ended, the server has
// kCancelledEndMs to answer its client (a cancelled reply waits
// kCancelledReplyMs) and end. Any other is left (LeaveServer): no whole work
// begins on it from then on.
bool HoldsTheStop(ServerThread& server, PastTheBound& past, ULONGLONG now)
{
    if (!IsWaitedFor(server))
        return false;
    if (!server.mayBeLeft)
        return true;
    if (IsWholeWorkUnderWay(server))
    {
        if (!past.waitedForWork)
            ServiceLog("the stop waits past its bound of %lu ms for the %s server's registry "
                       "task under way, which is never cut",
                       static_cast<unsigned long>(kStopBoundMs), ServerName(server));
        past.waitedForWork = true;
        return true;
    }
    if (past.waitedForWork)
    {
        if (past.workEndedAt == 0)
            past.workEndedAt = now;
        if (now - past.workEndedAt < kCancelledEndMs)
            return true;
    }
    // A task that began after the look above holds the stop again.
    return !LeaveServer(server);
}

// Opens the pipe of every server still running once as a client and closes
// it at once: a server blocked in ConnectNamedPipe wakes, reads nothing and
// sees the quit flag. The open asks for identification only, as the pipe is
// not known to be the server's own.
void ReleaseWaitingServers(ServerThread* servers)
{
    for (int i = 0; i < kServerThreadCount; i++)
    {
        if (!IsWaitedFor(servers[i]))
            continue;
        HANDLE pipe = ::CreateFileA(GetIpcPipeName(servers[i].pipe),
                                    GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL |
                                        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                    nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            ::CloseHandle(pipe);
    }
}

void ReportStopProgress()
{
    CLockGuard guard(g_statusLock);
    if (g_status.dwCurrentState == SERVICE_STOP_PENDING)
        ReportServiceStatus(SERVICE_STOP_PENDING, NO_ERROR, kStopWaitHint);
}

HANDLE GetStopEvent()
{
    CLockGuard guard(g_statusLock);
    return g_stopEvent;
}
} // namespace

ServiceControlHooks& GetServiceControlHooks()
{
    return g_hooks;
}

bool ReportServiceStatus(DWORD state, DWORD win32ExitCode, DWORD waitHint)
{
    CLockGuard guard(g_statusLock);
    g_status.dwCurrentState = state;
    g_status.dwWin32ExitCode = win32ExitCode;
    g_status.dwWaitHint = waitHint;
    g_status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
    g_status.dwCheckPoint =
        state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : g_checkPoint++;
    return g_hooks.setServiceStatus(g_statusHandle, &g_status) != FALSE;
}

void WINAPI ServiceMain(DWORD, LPSTR*)
{
    SERVICE_STATUS_HANDLE handle =
        ::RegisterServiceCtrlHandlerExA(kServiceName, ServiceControlHandler, nullptr);
    if (handle == nullptr)
        return;
    {
        CLockGuard guard(g_statusLock);
        g_statusHandle = handle;
    }
    RunService();
}

void RunService()
{
    {
        CLockGuard guard(g_statusLock);
        g_status.dwServiceType = kReportedServiceType;
        g_status.dwServiceSpecificExitCode = 0;
    }
    DWORD exitCode = NO_ERROR;
    if (!ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint))
        exitCode = ::GetLastError();
    else if (!StartServerThreads())
        exitCode = ::GetLastError();
    else if (!(g_wasRunning = ReportServiceStatus(SERVICE_RUNNING, NO_ERROR, 0)))
    {
        // Never reported running: the servers must not outlive the report of
        // the end.
        exitCode = ::GetLastError();
        StopServerThreads();
    }
    else
    {
        ::WaitForSingleObject(GetStopEvent(), INFINITE);
        StopServerThreads();
    }
    ReportServiceStatus(SERVICE_STOPPED, exitCode, 0);
    if (g_serverLeft.load())
        g_hooks.endProcess(exitCode);
}

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD, void*, void*)
{
    CLockGuard guard(g_statusLock);
    const DWORD state = g_status.dwCurrentState;
    // A control that comes in after the end was reported changes nothing.
    if (state == SERVICE_STOPPED)
        return NO_ERROR;
    if (control == SERVICE_CONTROL_STOP &&
        (state == SERVICE_RUNNING || state == SERVICE_STOP_PENDING))
    {
        ReportServiceStatus(SERVICE_STOP_PENDING, NO_ERROR, kStopWaitHint);
        if (g_stopEvent != nullptr)
            ::SetEvent(g_stopEvent);
        return NO_ERROR;
    }
    ReportServiceStatus(state, g_status.dwWin32ExitCode, g_status.dwWaitHint);
    return NO_ERROR;
}

bool StartServerThreads()
{
    DWORD error = NO_ERROR;
    HANDLE stopEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr)
        error = ::GetLastError();
    else
    {
        {
            CLockGuard guard(g_statusLock);
            g_stopEvent = stopEvent;
        }
        ServerThread* servers = GetServerThreads();
        for (int i = 0; i < kServerThreadCount && error == NO_ERROR; i++)
        {
            servers[i].wholeWork.store(kNoWholeWork);
            error = StartServerThread(servers[i]);
        }
    }
    if (error == NO_ERROR)
        return true;
    StopServerThreads();
    ::SetLastError(error);
    return false;
}

void StopServerThreads()
{
    const ULONGLONG start = ::GetTickCount64();
    // Best effort: whether the main program heard it does not hold the stop.
    // A start that failed sends none: the main program goes on, and finds
    // the service again when it comes back.
    if (g_wasRunning.exchange(false))
        g_hooks.sendStopNotice();
    SetServiceQuitting();
    ServerThread* servers = GetServerThreads();
    ReleaseWaitingServers(servers);
    const ULONGLONG quitAt = ::GetTickCount64();
    // The notice may have taken a part of the bound: the cancel comes in
    // time for what it leaves.
    const ULONGLONG cancelAt =
        std::min(quitAt + kRequestGraceMs, start + kStopBoundMs - kCancelledEndMs);
    bool cancelled = false;
    PastTheBound past[kServerThreadCount];
    ULONGLONG lastRelease = quitAt;
    ULONGLONG lastProgress = quitAt;
    for (;;)
    {
        const ULONGLONG now = ::GetTickCount64();
        if (!AnyServerWaitedFor(servers))
            break;
        // Before a server may be left: a notice that took the whole bound
        // still has the requests cancelled.
        if (!cancelled && now >= cancelAt)
        {
            CancelRequestsUnderWay();
            cancelled = true;
        }
        if (now - start >= kStopBoundMs)
        {
            // Every server is looked at: each one that may be left is.
            bool held = false;
            for (int i = 0; i < kServerThreadCount; i++)
                held = HoldsTheStop(servers[i], past[i], now) || held;
            if (!held)
                break;
        }
        // A server that was between its quit test and ConnectNamedPipe when
        // its pipe was first opened is waiting for a client again.
        if (now - lastRelease >= kReleaseInterval)
        {
            ReleaseWaitingServers(servers);
            lastRelease = now;
        }
        if (now - lastProgress >= kProgressInterval)
        {
            ReportStopProgress();
            lastProgress = now;
        }
        ::Sleep(10);
    }
    for (int i = 0; i < kServerThreadCount; i++)
    {
        if (IsWaitedFor(servers[i]))
        {
            // Its requests were cancelled, and still it runs: a driver that
            // does not honour the cancel of a read, a client that takes no
            // reply (the wait for it began before the cancel). The process
            // ends after the report of the stop.
            ServiceLog("the stop leaves the %s server running past its bound of %lu ms",
                       ServerName(servers[i]), static_cast<unsigned long>(kStopBoundMs));
            g_serverLeft.store(true);
            continue;
        }
        servers[i].worker.Stop();
    }
    HANDLE stopEvent;
    {
        CLockGuard guard(g_statusLock);
        stopEvent = g_stopEvent;
        g_stopEvent = nullptr;
    }
    if (stopEvent != nullptr)
        ::CloseHandle(stopEvent);
}
