// The running service: the entry the service dispatcher calls, the control
// handler, the status reports to the service control manager and the start
// and orderly stop of the server threads (service/ServerThreads.h).
//
// Life of the service: SERVICE_START_PENDING (no control accepted) -> the
// servers start -> SERVICE_RUNNING -> a stop control: SERVICE_STOP_PENDING
// -> the stop notice goes to the main program, the servers are released,
// their requests under way given a grace and then cancelled, and the
// servers joined -> SERVICE_STOPPED. SERVICE_STOPPED is reported once every
// server thread has ended, or at the stop's bound once only servers that
// may be left still run (ServerThread::mayBeLeft) and none of them is in
// work that must end whole (a registry hive task, CWholeWork): the process
// ends soon after that report, and ends at once when a server was left. A
// store or restore cut off there leaves no partial stored file (it writes a
// temporary file, put in place only when whole); a SETTINGS request cut off
// there is a client's I/O or a single registry write. A hive task under way
// at the bound is waited for, logged, with the progress reported every
// second, and its server then has kCancelledEndMs to answer and end. The
// stop itself runs on the service's own thread, so the control handler
// always returns at once.
#ifndef BRINDLEWOX_SERVICE_SERVICECONTROL_H
#define BRINDLEWOX_SERVICE_SERVICECONTROL_H

#include "foundation/Base.h"

// The type the service reports: its own process, interactive.
constexpr DWORD kReportedServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
static_assert(kReportedServiceType == 0x110, "own process, interactive");
constexpr DWORD kStartWaitHint = 3000;
// Covers the stop notice, which may take a few seconds before the stop
// reports its progress every second.
constexpr DWORD kStopWaitHint = 10000;
// The stop ends within kStopBoundMs of its start, under the wait hint: the
// requests under way have kRequestGraceMs after the quit to finish, and
// are then cancelled (CancelRequestsUnderWay, ServerThreads.h), at the
// latest kCancelledEndMs before the bound, which is what a cancelled
// request gets to end and answer. A request that a client holds (four of
// them hold every BACKUP instance, one the SETTINGS instance) cannot hold
// the stop; only a registry hive task under way can.
constexpr DWORD kStopBoundMs = kStopWaitHint - 1000;
constexpr DWORD kRequestGraceMs = 3000;
constexpr DWORD kCancelledEndMs = 2000;

// The service entry given to the dispatcher; its arguments are not read.
// Registers ServiceControlHandler and runs RunService; returns at once when
// the registration fails.
void WINAPI ServiceMain(DWORD argc, LPSTR* argv);

// The service's life after the registration: START_PENDING, the servers,
// RUNNING, the wait for a stop control, the stop, STOPPED. Returns after
// SERVICE_STOPPED was reported: with exit code 0 after an orderly stop, or
// with the error of the call that failed the start.
void RunService();

// The control handler: SERVICE_CONTROL_STOP reports SERVICE_STOP_PENDING
// and releases RunService into the stop; any other control reports the
// current state again. Always NO_ERROR.
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, void* eventData, void* context);

// Fills the process-wide status and sends it. Controls accepted: none while
// SERVICE_START_PENDING, else SERVICE_ACCEPT_STOP. Check point: 0 for
// SERVICE_RUNNING and SERVICE_STOPPED, otherwise a counter that starts at
// 1 and grows across the whole life of the process. True when sent.
bool ReportServiceStatus(DWORD state, DWORD win32ExitCode, DWORD waitHint);

// Makes the stop event and starts every server of the table. True when all
// run; otherwise the ones begun are stopped again (StopServerThreads) and
// the last error is that of the failing step.
bool StartServerThreads();

// The orderly stop, in this order: the stop notice to the main program
// (only when the service had reported SERVICE_RUNNING: after a failed start
// the main program is left running); the
// quit flag; each server's pipe opened once to release a server waiting for
// a client (again every half second while it is still waiting); the wait
// for every server thread that began to end (10 ms per turn, SERVICE_STOP_
// PENDING reported again every second while the service is stopping), the
// requests under way cancelled after their grace (see kStopBoundMs), and at
// the bound the servers that may be left are no longer waited for (logged),
// unless a hive task runs on one (waited for, logged, see above); each
// worker that ended joined; the stop event closed. A server left running
// makes RunService end the process after SERVICE_STOPPED.
void StopServerThreads();

// What the service control calls outside itself; tests put their own in.
struct ServiceControlHooks
{
    BOOL(WINAPI* setServiceStatus)(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status);
    bool (*sendStopNotice)();
    // Ends the process after SERVICE_STOPPED when the stop left a server
    // running (its thread would otherwise be joined, without end, when the
    // program's static objects are destroyed). ExitProcess.
    void(WINAPI* endProcess)(UINT exitCode);
};
ServiceControlHooks& GetServiceControlHooks();

#endif
