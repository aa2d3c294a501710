// Who serves a pipe: the check a sender makes of the server end of an open
// pipe before it writes anything. The service's pipes must be served by the
// service's own process, the USER pipe (for a second start) by a program of
// the same user and session; a refused server end is written to the sender
// log (PipeSenderLog.h).
#ifndef BRINDLEWOX_ENGINE_PIPESERVERCHECK_H
#define BRINDLEWOX_ENGINE_PIPESERVERCHECK_H

#include "foundation/Base.h"

// Whom a sender accepts at the server end of its pipe.
enum class PipeServerCheck
{
    None,
    // The process the service control manager reports for the running
    // service kServiceName (QueryServiceStatusEx), compared with the pipe's
    // server process (GetNamedPipeServerProcessId).
    Service,
    // A process of this process's user (its token's user) in this
    // process's session (GetNamedPipeServerSessionId).
    SameUserAndSession,
};

// The process the service's pipes must be served by: the running service's
// process id as the service control manager reports it, 0 when the service
// is not running or cannot be asked. An answer is kept for a second (under
// Wine 8 each question costs several milliseconds), and asked anew when a
// pipe's server is not the process kept. Tests that serve the service's
// pipes themselves put in a probe naming their own process; null restores
// the service control manager.
DWORD GetServiceProcessId();
typedef DWORD(WINAPI* ServiceProcessProbe)();
void SetServiceProcessProbe(ServiceProcessProbe probe);

// The process at the server end of an open pipe, as the same-user check
// weighs it.
struct PipeServerProcess
{
    DWORD processId = 0;
    DWORD sessionId = 0;
    // Its token's user is this process's (false also when its token cannot
    // be read, as another user's process's cannot).
    bool sameUser = false;
};
// Reads it from the pipe: GetNamedPipeServerProcessId,
// GetNamedPipeServerSessionId, and the token of that process. False when
// the process or session cannot be learnt.
bool ReadPipeServerProcess(HANDLE pipe, PipeServerProcess& server);
// Tests play another user's or another session's server; null restores
// ReadPipeServerProcess.
typedef bool (*PipeServerProcessProbe)(HANDLE pipe, PipeServerProcess& server);
void SetPipeServerProcessProbe(PipeServerProcessProbe probe);

// Whether the server end of the open pipe passes the check; pipeName is for
// the log. A service's pipe served by another process is logged once, until
// the service serves it again; a USER pipe of another user or session each
// time.
bool IsTrustedPipeServer(HANDLE pipe, const char* pipeName, PipeServerCheck check);

#endif
