#include "engine/PipeExchange.h"

#include "foundation/File.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace
{
// While a stop event is given, the waits for a pipe instance are cut into
// slices of this length, so that a stop ends them promptly.
constexpr DWORD kWaitSliceMs = 250;

constexpr DWORD kMinute = 60 * 1000;

constexpr PipeServerCheck kService = PipeServerCheck::Service;

// A registry task waits on the window's tool thread, so the window answers
// throughout: the limit only ends the wait on a service that never answers.
// A compaction of large hives takes minutes; a shorter limit reported
// failure while the service went on with the task.
constexpr DWORD kHiveTaskMs = 60 * kMinute;

PipePolicy g_policies[static_cast<int>(PipeSender::Count)] = {
    {1, 500, 0, 2000, 0, SECURITY_IMPERSONATION, 2000, kService},      // ProxySettings
    {1, 500, 0, 2000, 0, SECURITY_IMPERSONATION, 2000, kService},      // Language
    {1, 500, 0, 2000, 0, SECURITY_IMPERSONATION, 2000, kService},      // UserProfile
    {1, 2000, 0, kHiveTaskMs, 0, SECURITY_IMPERSONATION, 0, kService}, // CompactHives
    {1, 2000, 0, kHiveTaskMs, 0, SECURITY_IMPERSONATION, 0, kService}, // SaveHives
    {1, 2000, 0, kHiveTaskMs, 0, SECURITY_IMPERSONATION, 0, kService}, // RestoreHives
    {1, 2000, 0, kMinute, 0, SECURITY_IMPERSONATION, 0, kService},     // StartupEntry
    {1, 2000, 0, 2000, 0, SECURITY_IDENTIFICATION, 0,
     PipeServerCheck::SameUserAndSession},                                      // ActivateInstance
    {1, 2000, 0, 2000, 0, SECURITY_IDENTIFICATION},                             // ServiceStopping
    {20, 20000, 1000, kMinute, 0, SECURITY_IMPERSONATION, 0, kService},         // FileStamp
    {20, 20000, 1000, 10 * kMinute, 1000, SECURITY_IMPERSONATION, 0, kService,
     IPC_STATUS_UNDER_WAY}, // StoreFile
    {20, 20000, 1000, 10 * kMinute, 1000, SECURITY_IMPERSONATION, 0, kService,
     IPC_STATUS_UNDER_WAY}, // RestoreFile
};

std::atomic<PipeOpenObserver> g_openObserver{nullptr};

enum class InstanceWait
{
    Free,
    Missing,
    Busy,
    Cancelled
};

// One wait of the policy's length for a free instance. WaitNamedPipeA fails
// at once when no server holds the name (error 2, under Wine as on Windows)
// and with ERROR_SEM_TIMEOUT when every instance stayed busy.
InstanceWait WaitForInstance(const char* pipeName, DWORD waitMs, const CPipeStopEvents& stops)
{
    const ULONGLONG start = ::GetTickCount64();
    for (;;)
    {
        const ULONGLONG elapsed = ::GetTickCount64() - start;
        DWORD remaining = elapsed >= waitMs ? 1 : static_cast<DWORD>(waitMs - elapsed);
        DWORD slice = stops.Any() ? std::min(remaining, kWaitSliceMs) : remaining;
        // 0 would mean the server's default time-out, INFINITE no limit.
        slice = std::max<DWORD>(1, std::min<DWORD>(slice, INFINITE - 1));
        if (::WaitNamedPipeA(pipeName, slice))
            return InstanceWait::Free;
        if (::GetLastError() != ERROR_SEM_TIMEOUT)
            return InstanceWait::Missing;
        if (stops.IsSet())
            return InstanceWait::Cancelled;
        if (::GetTickCount64() - start >= waitMs)
            return InstanceWait::Busy;
    }
}

// Opens the pipe once: Done with the handle in `pipe`, Busy when every
// instance is taken, NoPipe when no server holds the name, else OpenFailed.
// `openedAt` receives the tick taken just before the open: the server
// counts a connection's life from its connect, which comes later, so a
// client that counts from here never reckons a connection younger than the
// server does.
PipeOutcome OpenOnce(const char* pipeName, const PipePolicy& policy, CFile& pipe,
                     ULONGLONG& openedAt)
{
    openedAt = ::GetTickCount64();
    // No security attributes: the handle is not inherited by the programs
    // this process starts (cacls, the restarted program).
    HANDLE handle = ::CreateFileA(
        pipeName, GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | policy.impersonation,
        nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
        pipe.Attach(handle);
        if (PipeOpenObserver observer = g_openObserver.load())
            observer(pipeName, policy.impersonation);
        return PipeOutcome::Done;
    }
    switch (::GetLastError())
    {
    case ERROR_PIPE_BUSY:
        return PipeOutcome::Busy;
    case ERROR_FILE_NOT_FOUND:
        return PipeOutcome::NoPipe;
    default:
        return PipeOutcome::OpenFailed;
    }
}

// Opens a free instance, attempt after attempt. Done with the handle in
// `pipe`, or why not. Each attempt opens at once and waits for an instance
// only when every one was taken: a free instance costs no wait, which under
// Wine is four calls into its server on every request.
PipeOutcome OpenPipe(const char* pipeName, const PipePolicy& policy, const CPipeStopEvents& stops,
                     CFile& pipe, ULONGLONG& openedAt)
{
    PipeOutcome last = PipeOutcome::NoPipe;
    const DWORD attempts = std::max<DWORD>(1, policy.attempts);
    for (DWORD attempt = 1; attempt <= attempts; ++attempt)
    {
        // The first attempt needs no look at the stop: Send looks once the
        // pipe is open, before anything is written.
        if (attempt > 1 && stops.IsSet())
            return PipeOutcome::Cancelled;
        last = OpenOnce(pipeName, policy, pipe, openedAt);
        // Every instance taken: wait for one, within the policy's wait. An
        // instance another client took first sends this one back to the
        // wait for what is left of it: each connection to a checked server
        // is opened twice (OpenTrustedPipe), and a client that lost the
        // instance it had freed between its two opens would else give up
        // after one look.
        const ULONGLONG waitStart = ::GetTickCount64();
        while (last == PipeOutcome::Busy)
        {
            const ULONGLONG waited = ::GetTickCount64() - waitStart;
            if (waited >= policy.waitMs)
                break;
            const InstanceWait wait =
                WaitForInstance(pipeName, static_cast<DWORD>(policy.waitMs - waited), stops);
            if (wait == InstanceWait::Cancelled)
                return PipeOutcome::Cancelled;
            if (wait == InstanceWait::Missing)
                last = PipeOutcome::NoPipe;
            else if (wait == InstanceWait::Free)
                last = OpenOnce(pipeName, policy, pipe, openedAt); // or the server went away
            else
                break;
        }
        if (last == PipeOutcome::Done || last == PipeOutcome::OpenFailed)
            return last;
        if (attempt < attempts && policy.pauseMs > 0 && stops.Wait(policy.pauseMs))
            return PipeOutcome::Cancelled;
    }
    return last;
}

// Opens a free instance whose server end the policy's check accepts: Done
// with the handle in `pipe`, Cancelled when the stop came meanwhile,
// Untrusted when the server failed the check (nothing is written then), or
// why no instance could be had.
//
// A policy that checks its server and asks for more than identification
// opens the pipe twice: first at identification level, which lets the
// server learn who the client is but never act as him; only once that
// server passed the check is the pipe opened again at the level the
// request needs, and its server checked again (the name may have changed
// hands in between). So an impersonation token is never handed to a
// process that took a pipe's name. The reopen costs one open for each
// connection, not for each request: a kept BACKUP connection carries many.
// (Windows lets a server act as its client only after it has read from the
// pipe, and nothing is written before the check; the identification open
// keeps the token from a stranger even so. Wine 8 hands every server an
// impersonation token whatever the client asked for, so there the levels
// can be seen only as the client asks for them: SetPipeOpenObserver.)
PipeOutcome OpenTrustedPipe(const char* pipeName, const PipePolicy& policy,
                            const CPipeStopEvents& stops, CFile& pipe, ULONGLONG& openedAt)
{
    // One open at `level` and the look at its server.
    const auto openChecked = [&](DWORD level)
    {
        PipePolicy open = policy;
        open.impersonation = level;
        const PipeOutcome outcome = OpenPipe(pipeName, open, stops, pipe, openedAt);
        if (outcome != PipeOutcome::Done)
            return outcome;
        // A stop while the pipe was being opened: nothing is sent.
        if (stops.IsSet())
            return PipeOutcome::Cancelled;
        // Nothing goes to a server end the policy does not accept.
        if (!IsTrustedPipeServer(pipe.GetHandle(), pipeName, policy.server))
            return PipeOutcome::Untrusted;
        return PipeOutcome::Done;
    };
    if (policy.server != PipeServerCheck::None && policy.impersonation != SECURITY_IDENTIFICATION)
    {
        const PipeOutcome identified = openChecked(SECURITY_IDENTIFICATION);
        if (identified != PipeOutcome::Done)
            return identified;
        pipe.Close();
    }
    return openChecked(policy.impersonation);
}

// The events the exchanges wait on, kept for the next exchange rather than
// made and closed for each (two calls into Wine's server on every request):
// one per exchange under way at a time, so as many as the process ever ran
// at once. A pipe operation resets its event as it begins, and an exchange
// gives its event back only once its operation has ended, so no exchange
// sees another's end. (Not one per thread: a thread_local with a destructor
// was measured hanging the end of threads under Wine 8.) The pool lives as
// long as the process, whose end closes its handles: an exchange may still
// end on a thread that outlives the return from main.
class CExchangeEvents
{
public:
    CExchangeEvents() = default;
    CExchangeEvents(const CExchangeEvents&) = delete;
    CExchangeEvents& operator=(const CExchangeEvents&) = delete;

    // An event of the pool or a new one; null when none can be had.
    HANDLE Take()
    {
        ::AcquireSRWLockExclusive(&m_lock);
        HANDLE event = nullptr;
        if (!m_free.empty())
        {
            event = m_free.back();
            m_free.pop_back();
        }
        ::ReleaseSRWLockExclusive(&m_lock);
        return event != nullptr ? event : ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    void Give(HANDLE event)
    {
        if (event == nullptr)
            return;
        ::AcquireSRWLockExclusive(&m_lock);
        try
        {
            m_free.push_back(event);
            event = nullptr;
        }
        catch (...)
        {
        }
        ::ReleaseSRWLockExclusive(&m_lock);
        if (event != nullptr)
            ::CloseHandle(event);
    }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
    std::vector<HANDLE> m_free;
};

CExchangeEvents& ExchangeEvents()
{
    static CExchangeEvents* const pool = new CExchangeEvents;
    return *pool;
}

// One exchange's event, given back at the end of its scope.
class CExchangeEvent
{
public:
    CExchangeEvent() : m_event(ExchangeEvents().Take()) {}
    CExchangeEvent(const CExchangeEvent&) = delete;
    CExchangeEvent& operator=(const CExchangeEvent&) = delete;
    ~CExchangeEvent() { ExchangeEvents().Give(m_event); }
    HANDLE GetHandle() const { return m_event; }

private:
    HANDLE m_event;
};

// Whether a failed pipe operation's error says that the server had ended
// the connection (closed or disconnected its end).
bool IsEndedByServer(DWORD error)
{
    return error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
           error == ERROR_BROKEN_PIPE;
}

// How an exchange that did not end Done failed, as far as the sender's
// rules for sending a request again need it.
struct ExchangeEnd
{
    // Something of the request may have reached the server: false only when
    // the operation failed at once because the server had ended the
    // connection before it.
    bool written = true;
    // The server ended the connection before a reply: it had let go of the
    // request, served or not (it closes an instance only between requests),
    // and is serving nothing of it any more.
    bool endedByServer = false;
};

// Waits, within the limit, for the end of an overlapped operation that
// started (`started` its result); one that does not end in time is
// cancelled and awaited here, so it never writes into its buffer after the
// return. *count receives the bytes written or read.
PipeOutcome AwaitOperation(HANDLE handle, OVERLAPPED& overlapped, BOOL started, DWORD limitMs,
                           const CPipeStopEvents& stops, DWORD& count, ExchangeEnd& how)
{
    if (!started)
    {
        const DWORD error = ::GetLastError();
        // ERROR_MORE_DATA: the reply was longer than the buffer, which holds
        // its first bytes; the status and result are among them.
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA)
        {
            if (IsEndedByServer(error))
            {
                how.written = false;
                how.endedByServer = true;
            }
            return PipeOutcome::Failed;
        }
        if (error == ERROR_IO_PENDING)
        {
            HANDLE waits[3] = {overlapped.hEvent, stops.Handles()[0], stops.Handles()[1]};
            const DWORD waited = ::WaitForMultipleObjects(1 + stops.Count(), waits, FALSE, limitMs);
            if (waited != WAIT_OBJECT_0)
            {
                ::CancelIo(handle);
                DWORD late = 0;
                // It may have ended just before the cancel; then it counts.
                if (!::GetOverlappedResult(handle, &overlapped, &late, TRUE) &&
                    ::GetLastError() != ERROR_MORE_DATA)
                {
                    return waited == WAIT_TIMEOUT ? PipeOutcome::TimedOut : PipeOutcome::Cancelled;
                }
            }
        }
    }
    if (!::GetOverlappedResult(handle, &overlapped, &count, FALSE) &&
        ::GetLastError() != ERROR_MORE_DATA)
    {
        how.endedByServer = IsEndedByServer(::GetLastError());
        count = 0;
        return PipeOutcome::Failed;
    }
    return PipeOutcome::Done;
}

// Whether a reply is a note that the request is under way.
bool IsUnderWayNote(const void* reply, DWORD count, uint32_t note)
{
    uint32_t first = 0;
    if (note == 0 || count < sizeof first)
        return false;
    std::memcpy(&first, reply, sizeof first);
    return first == note;
}

// Runs one overlapped write (reply null) or transaction on an open pipe and
// waits for its end within the limit (AwaitOperation). A transaction whose
// reply is a note (`underWayNote`, see PipePolicy) reads on, message after
// message, each within the limit, until the reply. A transaction on a pipe
// just opened (`fresh`) first sets message read mode; a kept connection has
// it already. `end` (when given) says how a failure came.
PipeOutcome Exchange(HANDLE handle, const void* request, DWORD requestSize, void* reply,
                     DWORD replySize, DWORD limitMs, const CPipeStopEvents& stops, DWORD& count,
                     bool fresh = true, ExchangeEnd* end = nullptr, uint32_t underWayNote = 0)
{
    count = 0;
    ExchangeEnd ignored;
    ExchangeEnd& how = end != nullptr ? *end : ignored;
    how = ExchangeEnd();
    const CExchangeEvent ended;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = ended.GetHandle();
    if (overlapped.hEvent == nullptr)
        return PipeOutcome::Failed;

    BOOL started;
    if (reply != nullptr)
    {
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (fresh && !::SetNamedPipeHandleState(handle, &mode, nullptr, nullptr))
            return PipeOutcome::Failed;
        started = ::TransactNamedPipe(handle, const_cast<void*>(request), requestSize, reply,
                                      replySize, nullptr, &overlapped);
    }
    else
    {
        started = ::WriteFile(handle, request, requestSize, nullptr, &overlapped);
    }
    PipeOutcome outcome = AwaitOperation(handle, overlapped, started, limitMs, stops, count, how);
    if (outcome != PipeOutcome::Done)
        return outcome;
    if (reply == nullptr)
        return count == requestSize ? PipeOutcome::Done : PipeOutcome::Failed;
    // The request is written; what comes now is notes, then the reply.
    while (IsUnderWayNote(reply, count, underWayNote))
    {
        count = 0;
        overlapped = OVERLAPPED();
        overlapped.hEvent = ended.GetHandle();
        started = ::ReadFile(handle, reply, replySize, nullptr, &overlapped);
        outcome = AwaitOperation(handle, overlapped, started, limitMs, stops, count, how);
        how.written = true;
        if (outcome != PipeOutcome::Done)
            return outcome;
    }
    return PipeOutcome::Done;
}

// After a one-way write: waits, at most limitMs, until the server has
// closed its end (a read of the pipe then fails), so that this end is still
// open while the server reads who sent the request. Whatever the server
// might write meanwhile is not for this sender and ends the wait too.
void AwaitServerClose(CFile& pipe, DWORD limitMs)
{
    const CExchangeEvent ended;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = ended.GetHandle();
    if (overlapped.hEvent == nullptr)
        return;
    char scratch[16];
    if (::ReadFile(pipe.GetHandle(), scratch, sizeof scratch, nullptr, &overlapped) ||
        ::GetLastError() != ERROR_IO_PENDING)
        return; // closed already (ERROR_BROKEN_PIPE), or something came
    if (::WaitForSingleObject(overlapped.hEvent, limitMs) != WAIT_OBJECT_0)
        ::CancelIo(pipe.GetHandle());
    DWORD bytes = 0;
    ::GetOverlappedResult(pipe.GetHandle(), &overlapped, &bytes, TRUE);
}

thread_local CKeptBackupConnection* t_keptConnection = nullptr;

// A transaction over the thread's kept connection, when it has one that may
// still carry a request: true with its outcome, false when there is none or
// the server had ended it (the request then goes over a new connection).
// `end` says how the request fared on the kept connection.
bool SendKept(CKeptBackupConnection* kept, const void* request, DWORD requestSize, void* reply,
              DWORD replySize, const PipePolicy& policy, const CPipeStopEvents& stops, DWORD& count,
              PipeOutcome& outcome, ExchangeEnd& end)
{
    end.written = false;
    end.endedByServer = false;
    const HANDLE pipe = kept != nullptr && reply != nullptr ? kept->Usable() : INVALID_HANDLE_VALUE;
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    if (stops.IsSet())
    {
        outcome = PipeOutcome::Cancelled;
        return true;
    }
    outcome = Exchange(pipe, request, requestSize, reply, replySize, policy.exchangeMs, stops,
                       count, false, &end, policy.underWayNote);
    if (outcome == PipeOutcome::Done)
        return true;
    if (end.endedByServer)
    {
        kept->Close();
        return false;
    }
    if (outcome != PipeOutcome::Cancelled)
        stops.Raise(); // as in PipeSend: before the instance is free
    kept->Close();
    return true;
}
} // namespace

PipeOutcome PipeSend(const char* pipeName, const void* request, DWORD requestSize, void* reply,
                     DWORD replySize, const PipePolicy& policy, const CPipeStopEvents& stops,
                     DWORD& count, CKeptBackupConnection* kept, bool* sent, bool sendAgainIfEnded)
{
    count = 0;
    ExchangeEnd end;
    PipeOutcome outcome = PipeOutcome::Failed;
    const bool viaKept =
        SendKept(kept, request, requestSize, reply, replySize, policy, stops, count, outcome, end);
    if (sent != nullptr)
        *sent = end.written;
    if (viaKept)
        return outcome;
    // Times the request went over a connection of its own, or reached the
    // server over the kept one.
    int sendings = end.written ? 1 : 0;
    for (;;)
    {
        CFile pipe;
        ULONGLONG openedAt = 0;
        outcome = OpenTrustedPipe(pipeName, policy, stops, pipe, openedAt);
        end = ExchangeEnd();
        if (outcome == PipeOutcome::Done)
        {
            if (sent != nullptr)
                *sent = true;
            ++sendings;
            outcome = Exchange(pipe.GetHandle(), request, requestSize, reply, replySize,
                               policy.exchangeMs, stops, count, true, &end, policy.underWayNote);
        }
        // The server let go of the request without a reply (a service that
        // stopped or restarted between requests, a request it dropped): it
        // is sent again, once, on a connection opened anew, which finds the
        // service as it is now.
        if (outcome == PipeOutcome::Failed && end.endedByServer && sendAgainIfEnded && sendings < 2)
            continue;
        // Unanswered: the others sharing the cancel event end too, and
        // learn it while this pipe is still open, before the instance it
        // holds is free for one of them to send another request.
        if (outcome != PipeOutcome::Done && outcome != PipeOutcome::Cancelled)
            stops.Raise();
        if (outcome != PipeOutcome::Done)
            return outcome;
        if (reply == nullptr && policy.closeWaitMs > 0)
            AwaitServerClose(pipe, policy.closeWaitMs);
        else if (kept != nullptr && reply != nullptr)
            kept->Keep(pipe.Detach(), openedAt);
        return outcome;
    }
}

CKeptBackupConnection::CKeptBackupConnection() : m_outer(t_keptConnection)
{
    t_keptConnection = this;
}

CKeptBackupConnection::~CKeptBackupConnection()
{
    Close();
    t_keptConnection = m_outer;
}

void CKeptBackupConnection::Close()
{
    if (m_pipe != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_pipe);
    m_pipe = INVALID_HANDLE_VALUE;
}

CKeptBackupConnection* CKeptBackupConnection::OnThisThread()
{
    return t_keptConnection;
}

HANDLE CKeptBackupConnection::Usable()
{
    if (m_pipe != INVALID_HANDLE_VALUE && ::GetTickCount64() - m_openedAt >= kKeptConnectionMs)
        Close();
    return m_pipe;
}

void CKeptBackupConnection::Keep(HANDLE pipe, ULONGLONG openedAt)
{
    Close();
    m_pipe = pipe;
    m_openedAt = openedAt;
}

void SetPipeOpenObserver(PipeOpenObserver observer)
{
    g_openObserver.store(observer);
}

const PipePolicy& GetPipePolicy(PipeSender sender)
{
    return g_policies[static_cast<int>(sender)];
}

void SetPipePolicy(PipeSender sender, const PipePolicy& policy)
{
    g_policies[static_cast<int>(sender)] = policy;
}

PipeOutcome PipeTransact(const char* pipeName, const void* request, DWORD requestSize, void* reply,
                         DWORD replySize, const PipePolicy& policy, HANDLE stopEvent,
                         DWORD* replyBytes)
{
    DWORD count = 0;
    const PipeOutcome outcome = PipeSend(pipeName, request, requestSize, reply, replySize, policy,
                                         CPipeStopEvents(stopEvent, nullptr), count);
    if (replyBytes != nullptr)
        *replyBytes = outcome == PipeOutcome::Done ? count : 0;
    return outcome;
}

PipeOutcome PipeWrite(const char* pipeName, const void* request, DWORD size,
                      const PipePolicy& policy, HANDLE stopEvent)
{
    DWORD count = 0;
    return PipeSend(pipeName, request, size, nullptr, 0, policy,
                    CPipeStopEvents(stopEvent, nullptr), count);
}

bool PipeWriteOnce(const char* pipeName, const void* request, DWORD size, const PipePolicy& policy)
{
    return WasPipeThere(PipeWriteAfterOneWait(pipeName, request, size, policy), policy);
}

PipeOutcome PipeWriteAfterOneWait(const char* pipeName, const void* request, DWORD size,
                                  const PipePolicy& policy)
{
    PipePolicy once = policy;
    once.attempts = 1;
    return PipeWrite(pipeName, request, size, once);
}

bool WasPipeThere(PipeOutcome outcome, const PipePolicy& policy)
{
    if (policy.server == PipeServerCheck::None)
        return outcome != PipeOutcome::NoPipe;
    return outcome == PipeOutcome::Done || outcome == PipeOutcome::Failed ||
           outcome == PipeOutcome::TimedOut;
}
