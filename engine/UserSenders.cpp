/*
 * Sends the USER pipe's notices: a second start's bring-to-front and the service's stopping
 * notice, each a zeroed IpcQueueRecord carrying only its command, written under the sender's pipe
 * policy.
 */
#include "engine/UserSenders.h"

#include "foundation/String.h"
#include "engine/IpcRecords.h"
#include "engine/PipeExchange.h"
#include "engine/PipeSenderLog.h"

namespace
{
bool UserNotice(PipeSender sender, uint32_t notice)
{
    IpcQueueRecord request = {};
    request.command = notice;
    return PipeWriteOnce(GetIpcPipeName(IpcPipe::User), &request, sizeof(request),
                         GetPipePolicy(sender));
}
} // namespace

bool PipeActivateRunningInstance()
{
    IpcQueueRecord request = {};
    request.command = USER_BRING_TO_FRONT;
    const PipePolicy& policy = GetPipePolicy(PipeSender::ActivateInstance);
    // The caller's last error, put back before returning, so that neither the pipe's failure nor
    // the log's writes change it.
    const DWORD error = ::GetLastError();
    const PipeOutcome outcome =
        PipeWriteAfterOneWait(GetIpcPipeName(IpcPipe::User), &request, sizeof(request), policy);
    // Logged only under a policy that checks the server; a busy pipe reports ERROR_PIPE_BUSY, a
    // failed open the error it left.
    if (policy.server != PipeServerCheck::None &&
        (outcome == PipeOutcome::Busy || outcome == PipeOutcome::OpenFailed))
    {
        // Another user's program holds the name (its pipe admits nobody
        // else), or one holds the one instance: nobody this start may hand
        // over to.
        CString line;
        line.Format("The USER pipe %s (error %lu): this program runs on its own\r\n\r\n",
                    outcome == PipeOutcome::Busy ? "stayed busy" : "cannot be opened",
                    outcome == PipeOutcome::Busy ? static_cast<unsigned long>(ERROR_PIPE_BUSY)
                                                 : static_cast<unsigned long>(::GetLastError()));
        WritePipeSenderLog(line);
    }
    ::SetLastError(error);
    return WasPipeThere(outcome, policy);
}

bool PipeNotifyServiceStopping()
{
    return UserNotice(PipeSender::ServiceStopping, USER_SERVICE_STOPPING);
}
