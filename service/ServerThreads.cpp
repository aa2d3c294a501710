#include "service/ServerThreads.h"

#include "foundation/IoWatchdog.h"

namespace
{
std::atomic<LONG> g_quit{0};
std::atomic<bool> g_cancelled{false};

ServerThread g_servers[kServerThreadCount] = {
    {IpcPipe::Settings, SettingsServerThread, {}, {0}, true, {kNoWholeWork}},
    {IpcPipe::Backup, BackupServerThread, {}, {0}, true, {kNoWholeWork}},
};
} // namespace

ServerThread* GetServerThreads()
{
    return g_servers;
}

CWholeWork::CWholeWork(IpcPipe pipe)
{
    for (int i = 0; i < kServerThreadCount; ++i)
    {
        if (g_servers[i].pipe != pipe)
            continue;
        // The quit first: a stop that is past it leaves the server only by
        // the same exchange, so either it sees this work or this work sees
        // the server left.
        LONG none = kNoWholeWork;
        if (!IsServiceQuitting() &&
            g_servers[i].wholeWork.compare_exchange_strong(none, kWholeWorkUnderWay))
            m_server = &g_servers[i];
        return;
    }
}

CWholeWork::~CWholeWork()
{
    if (m_server != nullptr)
        m_server->wholeWork.store(kNoWholeWork);
}

bool IsWholeWorkUnderWay(const ServerThread& server)
{
    return server.wholeWork.load() == kWholeWorkUnderWay;
}

bool LeaveServer(ServerThread& server)
{
    LONG none = kNoWholeWork;
    return server.wholeWork.compare_exchange_strong(none, kServerLeft) || none == kServerLeft;
}

bool IsServiceQuitting()
{
    return g_quit.load() != 0;
}

void SetServiceQuitting()
{
    g_quit.store(1);
    HANDLE quit = GetServiceQuitEvent();
    if (quit != nullptr)
        ::SetEvent(quit);
}

HANDLE GetServiceQuitEvent()
{
    // Made once, on whichever thread asks first (a static's initialisation
    // is thread-safe), and set at once when the flag was already up.
    static const HANDLE quit = []
    {
        HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (event != nullptr && g_quit.load() != 0)
            ::SetEvent(event);
        return event;
    }();
    return quit;
}

void CancelRequestsUnderWay()
{
    // The flag first: a request whose deadlines are made after the cut-off
    // sees it (ServeBackupRequest tests it once its deadlines exist).
    g_cancelled.store(true);
    CutOffEveryIoStep();
}

bool AreRequestsCancelled()
{
    return g_cancelled.load();
}
