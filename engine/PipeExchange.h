// The exchange of one record with a pipe: the policies that say how long
// each sender waits, the open with its waits for a free instance, the
// overlapped write or transaction within its limit, and the BACKUP
// connections a thread keeps for its requests (see PipeClient.h for the
// rules all of them keep).
#ifndef BRINDLEWOX_ENGINE_PIPEEXCHANGE_H
#define BRINDLEWOX_ENGINE_PIPEEXCHANGE_H

#include "foundation/Base.h"
#include "engine/IpcRecords.h"
#include "engine/PipeServerCheck.h"

#include <initializer_list>

// Both records start with the status and the result at the same places; a
// reply shorter than this carries neither.
constexpr DWORD kPipeReplyHeaderBytes = offsetof(IpcQueueRecord, result) + sizeof(uint32_t);
static_assert(offsetof(IpcSettingsRecord, result) == offsetof(IpcQueueRecord, result),
              "both records keep the result in their third field");

// How a sender reaches its pipe and how long it waits.
struct PipePolicy
{
    DWORD attempts;         // waits for a free pipe instance, at least 1
    DWORD waitMs;           // each wait (WaitNamedPipeA), never 0 or INFINITE
    DWORD pauseMs;          // after a failed attempt, before the next
    DWORD exchangeMs;       // the write or the transaction, once the pipe is open
    DWORD exchangeMsPerMiB; // store and restore: added per MiB of the file
    DWORD impersonation;    // SECURITY_IDENTIFICATION or SECURITY_IMPERSONATION
    // One-way writes: after the write, how long to wait for the server to
    // close its end before closing this one (0: close at once).
    DWORD closeWaitMs = 0;
    // Checked once the pipe is open, before anything is written.
    PipeServerCheck server = PipeServerCheck::None;
    // A reply whose first field is this (not 0) is a note that the request
    // is under way: the transaction reads on, each wait for the next message
    // of the exchange's length, until a reply that is not a note. So the
    // limit bounds the silence between notes, not the whole request.
    uint32_t underWayNote = 0;
};

// The senders, each with a policy of its own.
enum class PipeSender
{
    ProxySettings,    // SETTINGS 1, user-interface thread
    Language,         // SETTINGS 5, user-interface thread
    UserProfile,      // SETTINGS 8, the 2-second options timer
    CompactHives,     // SETTINGS 2, the window's tool thread, long service task
    SaveHives,        // SETTINGS 3, as 2
    RestoreHives,     // SETTINGS 4, as 2
    StartupEntry,     // SETTINGS 6 and 7, user-interface thread
    ActivateInstance, // USER 2, the main program's start
    ServiceStopping,  // USER 4, the service's stop
    FileStamp,        // BACKUP 1, backup worker
    StoreFile,        // BACKUP 2, backup worker
    RestoreFile,      // BACKUP 5, restore worker
    Count
};

// The policy a sender uses. The defaults:
//   sender                  attempts  wait    pause  exchange            QoS             server
//   ProxySettings, Language,
//   UserProfile                1       500 ms   -     2 s, close 2 s    impersonation   service
//   CompactHives, SaveHives,
//   RestoreHives               1       2 s      -     60 min            impersonation   service
//   StartupEntry               1       2 s      -     60 s              impersonation   service
//   ActivateInstance           1       2 s      -     2 s               identification  same user
//   ServiceStopping            1       2 s      -     2 s               identification  -
//   FileStamp                 20       20 s     1 s   60 s              impersonation   service
//   StoreFile, RestoreFile    20       20 s     1 s   10 min + 1 s/MiB  impersonation   service
// The store and restore read the service's notes (IPC_STATUS_UNDER_WAY): their
// limit runs from the last note.
const PipePolicy& GetPipePolicy(PipeSender sender);
// Replaces a sender's policy for the rest of the process (tests shorten the
// limits). Call it before any sender runs: the table is not locked.
void SetPipePolicy(PipeSender sender, const PipePolicy& policy);

// How one exchange ended.
enum class PipeOutcome
{
    Done,       // written; a transaction's reply arrived (cut at the buffer when longer)
    NoPipe,     // no server holds the pipe's name: every attempt found none
    Busy,       // the pipe exists, but no instance came free in any attempt
    OpenFailed, // a free pipe could not be opened (access denied, ...)
    Failed,     // the write or transaction failed: the server closed or refused
    TimedOut,   // no end within the exchange limit; the I/O was cancelled
    Cancelled,  // the stop event was set
    Untrusted,  // the server end is not the one the policy's check asks for:
                // nothing was written (for the service's pipes: no service)
};

// Request and reply in one message-mode transaction. The reply buffer is
// written only by the exchange; *replyBytes (when given) receives the count
// delivered, 0 unless Done. stopEvent, when not null, ends every wait and
// pause at once.
PipeOutcome PipeTransact(const char* pipeName, const void* request, DWORD requestSize, void* reply,
                         DWORD replySize, const PipePolicy& policy, HANDLE stopEvent = nullptr,
                         DWORD* replyBytes = nullptr);
// One-way write with the policy's waiting.
PipeOutcome PipeWrite(const char* pipeName, const void* request, DWORD size,
                      const PipePolicy& policy, HANDLE stopEvent = nullptr);
// One-way write after a single wait, whatever the policy's attempts. True
// when the pipe was there, whether or not the write then succeeded: without
// a server check, when a server holds its name (even one that stayed busy);
// with one, only when the pipe opened and its server passed the check.
bool PipeWriteOnce(const char* pipeName, const void* request, DWORD size, const PipePolicy& policy);

// The events that end an exchange's waits at once: the caller's stop event
// and, for a caller storing on several threads, their shared cancel event,
// which an exchange that goes unanswered sets itself (Raise). Either may be
// null.
class CPipeStopEvents
{
public:
    CPipeStopEvents(HANDLE stop, HANDLE cancel) : m_cancel(cancel)
    {
        for (HANDLE event : {stop, cancel})
            if (event != nullptr)
                m_events[m_count++] = event;
    }
    void Raise() const
    {
        if (m_cancel != nullptr)
            ::SetEvent(m_cancel);
    }
    bool Any() const { return m_count > 0; }
    DWORD Count() const { return m_count; }
    const HANDLE* Handles() const { return m_events; }
    bool IsSet() const { return m_count > 0 && Wait(0); }
    // Waits at most `ms`; true when one of the events was set (a plain sleep
    // when there are none).
    bool Wait(DWORD ms) const
    {
        if (m_count == 0)
        {
            ::Sleep(ms);
            return false;
        }
        return ::WaitForMultipleObjects(m_count, m_events, FALSE, ms) < WAIT_OBJECT_0 + m_count;
    }

private:
    HANDLE m_cancel;
    HANDLE m_events[2] = {};
    DWORD m_count = 0;
};

// A connection to the BACKUP pipe kept for the requests one thread sends one
// after another (a run's store worker). While one is in scope on a thread,
// that thread's BACKUP requests go over one connection instead of opening
// one each: under Wine 8 the open, the service's wait for the client's close
// and its disconnect cost more calls into Wine's server than the request
// itself. The service answers request after request on a connection; a
// client that sends one request and closes sees exactly the exchange of
// old.
//
// When a connection takes no further request, the client and the service
// agree whatever the length of a request: the client writes a request on a
// kept connection only while it is younger than kKeptConnectionMs, counted
// from just before it was opened; the service takes requests on a
// connection until it is kKeptConnectionLifeMs (2 s) old, counted from its
// connect, which comes later, and waits kKeptConnectionIdleMs (1 s) after
// each reply for the next. A request on a kept connection is therefore
// always one the service still reads, however long the requests before it
// took (a store of a large file takes many seconds: the connection is then
// past its time when the reply comes, and the next request opens another):
// no longer than both of those. A client waiting for a free instance gets
// one within the life while the run goes on. Each new connection costs the
// service a walk of its caller's folders from the drive's root (its trees
// are the connection's); all the same a second instead of half of one made
// a run with one store worker through the installed service half again as
// slow under Wine 8 (25.4-27.9 s against 17.6-20.4 s, in turns), though
// not with the service's code in the program's process.
//
// Should the service still end a connection before replying (it stopped or
// restarted, or its wait for the next request ran out while this thread was
// held up between its look at the time and its write), the request goes
// over a new connection, sent again once when it may have reached the
// service: it had let go of it, and a store or restore served twice writes
// the same file. A request that was written and got no reply in time is
// never sent again: it is unanswered, as on a connection of its own. Close
// (and the end of the scope) frees the instance; a thread closes it when it
// is held at a pause or left without work, so an idle process holds no
// instance.
// Scopes nest: the inner one serves its thread until it ends.
constexpr DWORD kKeptConnectionMs = 500;

class CKeptBackupConnection
{
public:
    CKeptBackupConnection();
    CKeptBackupConnection(const CKeptBackupConnection&) = delete;
    CKeptBackupConnection& operator=(const CKeptBackupConnection&) = delete;
    ~CKeptBackupConnection();

    void Close();
    bool IsOpen() const { return m_pipe != INVALID_HANDLE_VALUE; }

    // For the senders: the scope in force on this thread, or null.
    static CKeptBackupConnection* OnThisThread();
    // The open connection when it may still carry a request, else none (a
    // connection past its time is closed).
    HANDLE Usable();
    // Keeps a connection that has just carried its first request;
    // openedAt: the tick taken just before it was opened.
    void Keep(HANDLE pipe, ULONGLONG openedAt);

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    ULONGLONG m_openedAt = 0;
    CKeptBackupConnection* m_outer;
};

// The exchange under PipeTransact and PipeWrite (reply null: a one-way
// write), for the senders. *count receives the bytes the reply delivered.
// A pipe whose server the policy checks is opened at identification level
// until the server passed the check, and only then at the policy's level
// (and checked again): a process that took the pipe's name never gets the
// client's impersonation token.
// kept: the thread's kept connection (BACKUP transactions only), which the
// request uses when it can and which keeps the connection opened for it.
// *sent (when given): whether the request may have reached the server, false
// when it ended before anything was written. sendAgainIfEnded: a request
// whose connection the server ended before a reply is sent once more, over
// a new connection (the BACKUP requests, which give the same result when
// served twice).
PipeOutcome PipeSend(const char* pipeName, const void* request, DWORD requestSize, void* reply,
                     DWORD replySize, const PipePolicy& policy, const CPipeStopEvents& stops,
                     DWORD& count, CKeptBackupConnection* kept = nullptr, bool* sent = nullptr,
                     bool sendAgainIfEnded = false);

// Tests learn of every open of a pipe, in order, with the level of the
// security quality of service it asked for (SECURITY_IDENTIFICATION or
// SECURITY_IMPERSONATION): a pipe whose server is checked is opened at
// identification level first (see PipeSend). Null (the default) observes
// nothing.
typedef void (*PipeOpenObserver)(const char* pipeName, DWORD level);
void SetPipeOpenObserver(PipeOpenObserver observer);

// A one-way write after a single wait, whatever the policy's attempts.
PipeOutcome PipeWriteAfterOneWait(const char* pipeName, const void* request, DWORD size,
                                  const PipePolicy& policy);
// Whether a one-way write found its pipe there: without a server check, a
// server held the name (even one that stayed busy); with one, the pipe
// opened and its server passed the check, whatever the write did then.
bool WasPipeThere(PipeOutcome outcome, const PipePolicy& policy);

#endif
