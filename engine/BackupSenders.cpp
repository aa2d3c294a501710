/*
 * Builds and sends the BACKUP pipe's three requests: a file's stamp, a store and a restore. Each
 * request is a zeroed IpcQueueRecord whose texts are checked to fit before any is copied in. An
 * overlong path, root or password therefore ends the call before anything is sent. Store and
 * restore share TransferFile, which sizes the exchange's time limit to the file and maps the
 * reply's result to the kPipe codes; the stamp uses its sender's fixed policy. All three go
 * through BackupTransact.
 */
#include "engine/BackupSenders.h"

#include "engine/IpcRecords.h"
#include "engine/PipeExchange.h"
#include "engine/PipeSenderLog.h"

#include <algorithm>

namespace
{
// A store or restore may take long for a large file: the limit grows with
// the size of the file the request reads (when it can be read here).
PipePolicy PolicyForFile(PipeSender sender, const char* path)
{
    // The base limit stands when the policy has no per-MiB allowance, or when the file's
    // attributes cannot be read here.
    PipePolicy policy = GetPipePolicy(sender);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (policy.exchangeMsPerMiB == 0 || !::GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return policy;
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // The size is rounded up to whole MiB: 1 byte counts as 1, and 2.5 MiB as 3. With exchangeMs
    // 30000 and 100 per MiB, a 2.5 MiB file gets 30300 ms.
    const uint64_t mebibytes = (size + (1u << 20) - 1) >> 20;
    const uint64_t limit = policy.exchangeMs + mebibytes * policy.exchangeMsPerMiB;
    // Held below INFINITE, so a huge file never turns the limit into an endless wait.
    policy.exchangeMs = static_cast<DWORD>(std::min<uint64_t>(limit, INFINITE - 1));
    return policy;
}

// The BACKUP exchange: true when a reply with the status came back.
bool BackupTransact(const IpcQueueRecord& request, IpcQueueRecord& reply, const PipePolicy& policy,
                    const CPipeStopEvents& stops, bool* sent = nullptr)
{
    DWORD bytes = 0;
    // Counts as answered only when the exchange finished, the reply holds at least its header, and
    // its command is IPC_STATUS_OK. The thread's kept connection is used when it has one.
    return PipeSend(GetIpcPipeName(IpcPipe::Backup), &request, sizeof(request), &reply,
                    sizeof(reply), policy, stops, bytes, CKeptBackupConnection::OnThisThread(),
                    sent, true) == PipeOutcome::Done &&
           bytes >= kPipeReplyHeaderBytes && reply.command == IPC_STATUS_OK;
}

// What a store or restore carries beyond its paths and form: the checks a
// restore's file may match, and the check a store's reply brings back.
struct TransferChecks
{
    const ContentCheck* expected = nullptr;
    int expectedCount = 0;
    ContentCheck* content = nullptr;
    bool* contentKnown = nullptr;
    int ownersFrom = 0;
};

int TransferFile(PipeSender sender, uint32_t command, const CString& path, const CString& root,
                 BOOL compress, BOOL encrypt, const CString& password, const CPipeStopEvents& stops,
                 bool* sent, const TransferChecks& checks)
{
    // The outputs are cleared first, so every early return leaves them saying that no check came
    // back and nothing was sent.
    if (checks.contentKnown != nullptr)
        *checks.contentKnown = false;
    if (sent != nullptr)
        *sent = false;
    // Nothing to store or restore is not a success.
    if (path.IsEmpty())
        return kPipeFailed;
    IpcQueueRecord request = {};
    // All three texts are checked before any is copied, so a request with one overlong text is
    // never sent.
    if (!SenderTextFits(request.text3, path, "path", path) ||
        !SenderTextFits(request.text1, root, "folder", path) ||
        !SenderTextFits(request.text2, password, "password", path))
        return kPipeFailed;
    request.command = command;
    IpcCopyText(request.text3, path);
    IpcCopyText(request.text1, root);
    IpcCopyText(request.text2, password);
    request.compress = compress ? 1 : 0;
    request.encrypt = encrypt ? 1 : 0;
    // Held within 0..kIpcMostChecks: a negative count sends no checks, and checks beyond what the
    // record holds are dropped.
    const int expected = std::max(0, std::min(checks.expectedCount, static_cast<int>(kIpcMostChecks)));
    request.checkCount = static_cast<uint32_t>(expected);
    for (int i = 0; i < expected; ++i)
        IpcPutCheck(request.checks[i], checks.expected[i].size, checks.expected[i].checksum);
    // Stays 0, meaning owners are not weighed, unless it lies within the path's length.
    if (checks.ownersFrom > 0 && checks.ownersFrom <= path.GetLength())
        request.ownersFrom = static_cast<uint32_t>(checks.ownersFrom);
    const PipePolicy policy = PolicyForFile(sender, path);
    if (policy.underWayNote == IPC_STATUS_UNDER_WAY)
        request.flags = BACKUP_WANTS_NOTES;
    IpcQueueRecord reply = {};
    if (!BackupTransact(request, reply, policy, stops, sent))
        return kPipeNoAnswer;
    if (reply.result == 0)
    {
        // Only a store's reply carries the content check; a success without one leaves
        // *contentKnown false.
        if (command == BACKUP_STORE && reply.checkCount >= 1)
        {
            if (checks.content != nullptr)
            {
                checks.content->size = IpcCheckSize(reply.checks[0]);
                checks.content->checksum = IpcCheckChecksum(reply.checks[0]);
            }
            if (checks.contentKnown != nullptr)
                *checks.contentKnown = true;
        }
        return kPipeDone;
    }
    // Damaged and foreign are told apart only for a restore; every other nonzero result is
    // kPipeFailed.
    if (command == BACKUP_RESTORE && reply.result == BACKUP_RESULT_DAMAGED)
        return kPipeDamaged;
    if (command == BACKUP_RESTORE && reply.result == BACKUP_RESULT_FOREIGN)
        return kPipeForeign;
    return kPipeFailed;
}
} // namespace

int PipeGetFileStamp(const CString& path, CString& stamp, HANDLE stopEvent, HANDLE cancelEvent)
{
    if (path.IsEmpty())
        return 0;
    IpcQueueRecord request = {};
    // A path too long to send gives 0, as if the service had found no stamp.
    if (!SenderTextFits(request.text3, path, "path", path))
        return 0;
    request.command = BACKUP_FILE_STAMP;
    IpcCopyText(request.text3, path);
    IpcQueueRecord reply = {};
    if (!BackupTransact(request, reply, GetPipePolicy(PipeSender::FileStamp),
                        CPipeStopEvents(stopEvent, cancelEvent)))
        return kPipeNoAnswer;
    if (reply.result == 0)
        return 0;
    stamp = CString(reply.text1, static_cast<int>(IpcTextLength(reply.text1)));
    return 1;
}

int PipeStoreFile(const CString& source, const CString& destinationRoot, BOOL compress,
                  BOOL encrypt, const CString& password, HANDLE stopEvent, HANDLE cancelEvent,
                  ContentCheck* content, bool* contentKnown)
{
    TransferChecks checks;
    checks.content = content;
    checks.contentKnown = contentKnown;
    return TransferFile(PipeSender::StoreFile, BACKUP_STORE, source, destinationRoot, compress,
                        encrypt, password, CPipeStopEvents(stopEvent, cancelEvent), nullptr,
                        checks);
}

int PipeRestoreFile(const CString& storedPath, const CString& targetRoot, BOOL compress,
                    BOOL encrypt, const CString& password, HANDLE stopEvent, bool* sent,
                    HANDLE cancelEvent, const ContentCheck* expected, int expectedCount,
                    int ownersFrom)
{
    TransferChecks checks;
    checks.expected = expected;
    // A count given without checks is sent as none, so the service restores unchecked.
    checks.expectedCount = expected != nullptr ? expectedCount : 0;
    checks.ownersFrom = ownersFrom;
    return TransferFile(PipeSender::RestoreFile, BACKUP_RESTORE, storedPath, targetRoot, compress,
                        encrypt, password, CPipeStopEvents(stopEvent, cancelEvent), sent, checks);
}
