/*
 * Drives the backup service through its named pipe with four store requests at once, plus a fifth
 * file-stamp request sent while the four hold pipe instances, and returns a text listing every
 * problem found. Each client's request is filled with its own byte, so CheckReply can count reply
 * bytes that do not echo it. Exchange waits for an instance, opens it, makes one overlapped
 * transaction, and records when it opened and when it was answered. The caller then recomputes
 * each source's expected content check and the fifth file's stamp, compares timings to show the
 * four overlapped and the fifth waited, and looks for each stored copy.
 */
#include "tests/service/BackupClients.h"

#include "engine/BackupOneFile.h"
#include "engine/FileStamp.h"
#include "engine/IpcRecords.h"
#include "engine/StoredTree.h"
#include "tests/support/StoredFormReference.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int kClients = 4;
// Each store client's source is 6 MiB; the fifth client's is 100 bytes.
constexpr size_t kFileSize = 6u << 20;

// Seconds from the performance counter, used both for deadlines and for ordering when clients
// opened and were answered.
double Now()
{
    LARGE_INTEGER frequency, counter;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Client
{
    std::unique_ptr<IpcQueueRecord> request = std::make_unique<IpcQueueRecord>();
    std::unique_ptr<IpcQueueRecord> reply = std::make_unique<IpcQueueRecord>();
    DWORD replied = 0;     // bytes of the reply
    double opened = 0;     // the pipe open
    double answered = 0;   // the reply in, before this end is closed
    // Empty when the exchange succeeded; CheckReply reports it before anything else.
    std::string problem;
};

// A request whose every byte is the client's own, but for the fields set.
void FillRequest(Client& client, unsigned char own, uint32_t command, const CString& path,
                 const CString& root)
{
    IpcQueueRecord& request = *client.request;
    // The whole request carries the client's own byte, so any reply byte that differs from it
    // stands out in CheckReply. The reply starts zeroed.
    std::memset(&request, own, sizeof(request));
    std::memset(client.reply.get(), 0, sizeof(IpcQueueRecord));
    request.command = command;
    // Each client reads one reply: asked for notes (as the client's own byte
    // 0xA1 or 0xA3 would ask), a store that moves data for longer than their
    // interval, as one does on a loaded machine, sends a note first.
    request.flags = 0;
    IpcCopyText(request.text3, path);
    IpcCopyText(request.text1, root);
    // The password is one character short of the field's size, leaving room for a terminator, and
    // is also made of the client's byte.
    std::string password(sizeof(request.text2) - 1, static_cast<char>(own));
    IpcCopyText(request.text2, password.c_str());
    request.compress = 1;
    request.encrypt = 1;
}

// Waits for a free instance (until `giveUpAt`), opens it as the main
// program does (counted in `opened`) and makes one transaction.
void Exchange(const char* pipe, Client& client, double giveUpAt, std::atomic<int>& opened)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    // CreateFileA can still fail after WaitNamedPipeA returns, for example when another client
    // takes the instance first, so the loop retries until the deadline.
    while (handle == INVALID_HANDLE_VALUE)
    {
        if (Now() > giveUpAt)
        {
            client.problem = "no free instance of the pipe in time";
            return;
        }
        // ERROR_SEM_TIMEOUT means the wait ran out without a free instance, so the loop goes on;
        // any other failure is reported as the pipe being absent.
        if (!::WaitNamedPipeA(pipe, 1000) && ::GetLastError() != ERROR_SEM_TIMEOUT)
        {
            client.problem = "the pipe is not there";
            return;
        }
        // Opened for overlapped use so the transaction below can be waited for against a deadline.
        handle = ::CreateFileA(pipe, GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
                               nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                                   SECURITY_IMPERSONATION,
                               nullptr);
    }
    client.opened = Now();
    ++opened;
    // The reply, waited for until `giveUpAt` too.
    OVERLAPPED overlapped = {};
    overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // TransactNamedPipe needs message read mode, so the mode is set before the transaction.
    DWORD mode = PIPE_READMODE_MESSAGE;
    BOOL done = overlapped.hEvent != nullptr &&
                ::SetNamedPipeHandleState(handle, &mode, nullptr, nullptr) &&
                ::TransactNamedPipe(handle, client.request.get(), sizeof(IpcQueueRecord),
                                    client.reply.get(), sizeof(IpcQueueRecord), &client.replied,
                                    &overlapped);
    if (!done && ::GetLastError() == ERROR_IO_PENDING)
    {
        const double left = std::max(0.0, giveUpAt - Now());
        // On timeout, CancelIo runs, and GetOverlappedResult then waits (TRUE) so the cancelled
        // operation ends before the event, the handle and the reply buffer are released.
        if (::WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(left * 1000)) !=
            WAIT_OBJECT_0)
            ::CancelIo(handle);
        done = ::GetOverlappedResult(handle, &overlapped, &client.replied, TRUE);
    }
    if (!done)
        client.problem = "no reply in time, or the transaction failed";
    // Recorded before the handle is closed, so it marks the reply's arrival rather than the end of
    // the session.
    client.answered = Now();
    if (overlapped.hEvent != nullptr)
        ::CloseHandle(overlapped.hEvent);
    ::CloseHandle(handle);
}

// The reply against the request: status and result, and every other byte
// the request's own (but for the stamp field of the fifth, and the check of
// what a store read, which must be that of its own source).
std::string CheckReply(const Client& client, const char* name, uint32_t result,
                       const CString& stamp, const ContentCheck* read = nullptr)
{
    // A failed exchange, or a reply of the wrong size, is reported alone, since its bytes cannot
    // be compared.
    if (!client.problem.empty())
        return std::string(name) + ": " + client.problem + "\n";
    if (client.replied != sizeof(IpcQueueRecord))
        return std::string(name) + ": a reply of " + std::to_string(client.replied) + " bytes\n";
    const IpcQueueRecord& request = *client.request;
    const IpcQueueRecord& reply = *client.reply;
    std::string problems;
    if (reply.command != IPC_STATUS_OK || reply.result != result)
        problems += std::string(name) + ": status " + std::to_string(reply.command) +
                    ", result " + std::to_string(reply.result) + "\n";
    const auto* sent = reinterpret_cast<const unsigned char*>(&request);
    const auto* got = reinterpret_cast<const unsigned char*>(&reply);
    const size_t text1 = offsetof(IpcQueueRecord, text1);
    const size_t checks = offsetof(IpcQueueRecord, checkCount);
    size_t foreign = 0;
    for (size_t i = 0; i < sizeof(IpcQueueRecord); ++i)
    {
        // Bytes 0 to 3 and 8 to 11 are left out of the byte comparison; the status and result are
        // checked by field above.
        const bool header = i < 4 || (i >= 8 && i < 12);
        // The stamp field is skipped only when a stamp is expected, and the check fields only when
        // a content check is passed.
        const bool stampField = !stamp.IsEmpty() && i >= text1 && i < text1 + sizeof(reply.text1);
        const bool checkField = read != nullptr && i >= checks && i < offsetof(IpcQueueRecord, reserved6208);
        if (!header && !stampField && !checkField && sent[i] != got[i])
            ++foreign;
    }
    // A store reply must carry exactly one check whose size and checksum equal those of its source
    // bytes.
    if (read != nullptr &&
        (reply.checkCount != 1 || IpcCheckSize(reply.checks[0]) != read->size ||
         IpcCheckChecksum(reply.checks[0]) != read->checksum))
        problems += std::string(name) + ": the check in the reply is not its source's\n";
    if (foreign)
        problems += std::string(name) + ": " + std::to_string(foreign) +
                    " bytes of the reply are not its request's\n";
    if (!stamp.IsEmpty() && CString(reply.text1) != stamp)
        problems += std::string(name) + ": stamp " + reply.text1 + ", expected " +
                    static_cast<const char*>(stamp) + "\n";
    return problems;
}
} // namespace

std::string RunConcurrentBackupClients(const CString& folder)
{
    const char* pipe = GetIpcPipeName(IpcPipe::Backup);
    const CString root = folder + "\\clients\\dest\\";
    std::string problems;
    std::vector<CString> sources;
    // kClients + 1 paths: one per store client and one for the fifth.
    for (int i = 0; i < kClients + 1; ++i)
    {
        CString path;
        path.Format("%s\\clients\\source %d.bin", static_cast<const char*>(folder), i);
        sources.push_back(path);
    }
    if (!MakeFolder(folder + "\\clients"))
        return "the clients' folder could not be made\n";
    for (int i = 0; i < kClients + 1; ++i)
        testfiles::WriteBytes(std::string(sources[i]),
                              reference::Random(i < kClients ? kFileSize : 100, 40 + i));

    Client clients[kClients + 1];
    for (int i = 0; i < kClients; ++i)
        FillRequest(clients[i], static_cast<unsigned char>(0xA1 + i), BACKUP_STORE, sources[i],
                    root);
    Client& fifth = clients[kClients];
    FillRequest(fifth, 0xE5, BACKUP_FILE_STAMP, sources[kClients], root);

    // Generous: four 6 MiB stores at once on a loaded machine take tens of
    // seconds.
    const double giveUpAt = Now() + 300;
    std::atomic<int> opened{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back(
            [&, i]
            {
                Exchange(pipe, clients[i], giveUpAt, opened);
                ++ended;
            });
    // Until every one of the four has the pipe open (or has ended).
    while (Now() < giveUpAt && opened.load() < kClients && ended.load() == 0)
        ::Sleep(1);
    // All four instances are taken: a fifth client finds the pipe busy.
    const BOOL freeInstance = ::WaitNamedPipeA(pipe, 50);
    // Read at once, so no later call overwrites the error from the wait.
    const DWORD waitError = ::GetLastError();
    std::atomic<int> fifthOpened{0};
    // The fifth client runs on this thread and can only open an instance once one of the four has
    // been released.
    Exchange(pipe, fifth, giveUpAt, fifthOpened);
    for (std::thread& thread : threads)
        thread.join();

    const char* const names[] = {"client 1", "client 2", "client 3", "client 4", "client 5"};
    for (int i = 0; i < kClients; ++i)
    {
        const reference::Bytes bytes = reference::Random(kFileSize, 40 + i);
        const ContentCheck read = CheckOfBytes(bytes.data(), bytes.size());
        // Store replies must have result 0, no stamp, and a check recomputed from the same seed
        // and size.
        problems += CheckReply(clients[i], names[i], 0, "", &read);
    }
    CString stamp;
    if (!MakeFileStamp(sources[kClients], stamp))
        problems += "the fifth file has no stamp\n";
    // The file-stamp reply must have result 1 and carry in text1 the stamp computed here.
    problems += CheckReply(fifth, names[kClients], 1, stamp);

    double lastOpened = 0, firstAnswered = 1e300;
    for (int i = 0; i < kClients; ++i)
    {
        lastOpened = std::max(lastOpened, clients[i].opened);
        firstAnswered = std::min(firstAnswered, clients[i].answered);
    }
    // If the last open came after the first answer, the four were never all held at once.
    if (!(lastOpened < firstAnswered))
        problems += "the four clients were not served at once: one was answered before the "
                    "last one could open the pipe\n";
    if (freeInstance || waitError != ERROR_SEM_TIMEOUT)
        problems += "with four clients served the fifth found a free instance (or none at all: "
                    "error " + std::to_string(waitError) + ")\n";
    // The fifth may open only after at least one of the four was answered.
    if (!(fifth.opened > firstAnswered))
        problems += "the fifth client got an instance before any of the four was answered\n";
    for (int i = 0; i < kClients; ++i)
    {
        // Each store must leave a file at the path StoredCopyPath gives for its source under the
        // destination root.
        if (::GetFileAttributesA(StoredCopyPath(root, sources[i])) == INVALID_FILE_ATTRIBUTES)
            problems += std::string(names[i]) + ": no stored file\n";
    }
    return problems;
}
