// The pipe servers of the service: the one table the service's start-up and
// stop go through (StartServerThreads and StopServerThreads), the quit flag
// they read between requests, and their thread procedures.
//
// A server procedure runs until it sees the quit flag, testing it after
// every request, and returns 0. When the stop begins, the flag and the quit
// event are set (a server on CPipeServingLoop wakes from any wait at once) and
// each server's pipe is opened once as a client, which releases a server
// blocked in ConnectNamedPipe. A request under way then has a short grace
// to finish; after it the stop cancels the requests still under way
// (CancelRequestsUnderWay): a store's or restore's transfer ends at its next
// block, failed, its destination untouched, and a step stalled in an open or
// a read is cut off. The stop waits for the servers within its bound
// (ServiceControl.h) before the service reports SERVICE_STOPPED, and past it
// only for work that must end whole (CWholeWork: a registry hive task).
#ifndef BRINDLEWOX_SERVICE_SERVERTHREADS_H
#define BRINDLEWOX_SERVICE_SERVERTHREADS_H

#include "foundation/Base.h"
#include "foundation/Thread.h"
#include "engine/IpcRecords.h"

#include <atomic>

// One server of the table.
struct ServerThread
{
    // The pipe the server listens on (under GetIpcPipeName); the stop opens
    // it to release the server.
    IpcPipe pipe;
    WorkerProcedure procedure;
    // The worker that runs the procedure (its events, its thread handle).
    CWorkerThread worker;
    // 1 from just before the thread begins until the thread ends (its entry
    // clears it, also when the procedure leaves by an exception); 0 for a
    // server that never began. The stop waits for it.
    std::atomic<LONG> alive{0};
    // Whether the stop may leave the server running at the end of its bound,
    // after the cancel, while none of its whole work is under way: true where
    // nothing else a request leaves half-done matters (a store or restore
    // writes a temporary file the clean-up of orphans removes; a SETTINGS
    // request's client I/O and its other registry writes are single calls).
    // False: waited for without limit.
    bool mayBeLeft = false;
    // Its whole work (CWholeWork): kNoWholeWork, kWholeWorkUnderWay while a
    // task runs, kServerLeft once the stop left the server (LeaveServer),
    // after which no whole work begins on it.
    std::atomic<LONG> wholeWork{0};
};
constexpr LONG kNoWholeWork = 0;
constexpr LONG kWholeWorkUnderWay = 1;
constexpr LONG kServerLeft = 2;

// The two servers, SETTINGS first, then BACKUP: the order they start and are
// joined in. The procedures can be changed before the service starts, and
// the pipes' names with SetIpcPipeName (tests run servers of their own on
// pipes of their own).
constexpr int kServerThreadCount = 2;
ServerThread* GetServerThreads();

// Work of a server that the stop neither cuts nor leaves half-done: the
// SETTINGS server's registry hive tasks (a hive saved or replaced half-way
// would be taken for whole). Marked on the server of `pipe` for the life of
// the object. It does not begin (IsBegun false) once the stop has begun (a
// task begun then could only hold the stop past its bound) or has left the
// server, nor while another runs on it (the SETTINGS server serves one
// request at a time); the work must then not be done. One begun is waited
// for by the stop, past its bound too.
class CWholeWork
{
public:
    explicit CWholeWork(IpcPipe pipe);
    CWholeWork(const CWholeWork&) = delete;
    CWholeWork& operator=(const CWholeWork&) = delete;
    ~CWholeWork();
    bool IsBegun() const { return m_server != nullptr; }

private:
    ServerThread* m_server = nullptr;
};
bool IsWholeWorkUnderWay(const ServerThread& server);
// For the stop at its bound: marks the server left unless its whole work is
// under way, in one step with any task's beginning; true when it is left
// (no whole work begins on it from then on).
bool LeaveServer(ServerThread& server);

// The quit flag: 0 until the stop begins, then 1 for good.
bool IsServiceQuitting();
void SetServiceQuitting();
// A manual-reset event set together with the quit flag, for servers that
// wait on their pipe's overlapped I/O (CPipeServingLoop): the wait ends at once
// when the stop begins. Made on the first call and never closed; null only
// when the event could not be made (CPipeServingLoop then refuses to start).
HANDLE GetServiceQuitEvent();

// Set by the stop once the grace of the requests under way is over, for
// good: every transfer of the BACKUP server ends at its next block (its
// request watch tests the flag), every I/O step in use is cut off
// (CutOffEveryIoStep, foundation/IoWatchdog.h), and a request that begins
// afterwards fails before it opens anything.
void CancelRequestsUnderWay();
bool AreRequestsCancelled();

// The servers' thread procedures; the parameter is not read.
unsigned __stdcall SettingsServerThread(void* parameter);
unsigned __stdcall BackupServerThread(void* parameter);

#endif
