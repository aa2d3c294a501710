#include "service/BackupRequests.h"

#include "engine/FileStamp.h"
#include "engine/FileSystem.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"
#include "foundation/IoWatchdog.h"
#include "foundation/String.h"
#include "service/RequestBudget.h"
#include "service/RequestTimes.h"
#include "service/ServerThreads.h"
#include "service/ServiceLog.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace
{
bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A component Windows may read as the parent folder: it drops trailing dots
// and blanks from names, so ". ." and "..." would name ".." there.
bool IsParentLike(const char* begin, const char* end)
{
    int dots = 0;
    for (const char* c = begin; c < end; ++c)
    {
        if (*c == '.')
            ++dots;
        else if (*c != ' ')
            return false;
    }
    return dots >= 2;
}

// The length of a name up to the next separator.
size_t NameLength(const char* text)
{
    size_t n = 0;
    while (text[n] && !IsSeparator(text[n]))
        ++n;
    return n;
}

// Both paths begin with the same drive letter ("X:"): one look tells
// whether that drive lies on the network for either.
bool OnOneDriveLetter(const char* first, const char* second)
{
    const auto letter = [](const char* path)
    {
        const char c = static_cast<char>(path[0] | 0x20);
        return c >= 'a' && c <= 'z' && path[1] == ':' ? c : '\0';
    };
    return letter(first) != '\0' && letter(first) == letter(second);
}

CString FieldText(const char* field, size_t length)
{
    return CString(field, static_cast<int>(length));
}

// The record of the path as the client sees it, for its stamp: a path the
// client may have served, by his own drive letters.
bool StampAsClient(IBackupClient& client, const char* path, WIN32_FILE_ATTRIBUTE_DATA& seen)
{
    CCallerScope asClient(client);
    if (!asClient.IsActive() || !IsServedCallerPath(path, client))
        return false;
    CIoStep step;
    return client.ReadAttributes(path, seen) && !step.IsCutOff();
}

std::atomic<FinalPathProbe> g_finalPathProbe{nullptr};
std::atomic<CallerTokenProbe> g_callerTokenProbe{nullptr};
std::atomic<DWORD> g_sourceIoLimitMs{kSourceIoLimitMs};

// Whether the source opened lies on the network: by the device
// its file system reports for the open handle (CTransferSource::
// LiesOnNetwork), which a link in a local folder leading to a share (a
// symbolic link to a UNC path, a junction to a mapped drive) cannot hide.
// A test's probe plays an open file's final path instead. Unknown counts as
// the network.
bool OpenedOnNetwork(const CTransferSource& opened)
{
    const FinalPathProbe probe = g_finalPathProbe.load();
    if (probe == nullptr)
        return opened.LiesOnNetwork();
    CString path;
    return !probe(opened.GetHandle(), path) || IsNetworkFinalPath(path);
}

// The caller's token, read once per connection (IBackupClient::
// CallerToken): only a connection's first request acts as the client for
// it here. Null when it cannot be read.
const CCallerToken* ReadCaller(IBackupClient& client, const char* what)
{
    const CCallerToken* caller = client.KeptCallerToken();
    if (caller != nullptr)
        return caller;
    CRequestPartTimer timer(RequestPart::Caller);
    {
        CCallerScope asClient(client);
        if (!asClient.IsActive())
            return nullptr;
        caller = client.CallerToken();
    }
    if (caller == nullptr)
        ServiceLog("a %s was refused: the caller's token cannot be read (error %lu)", what,
                   ::GetLastError());
    return caller;
}

// What a store refused, logged once the thread is the service again.
enum class StoreRefusal
{
    None,
    SourceOnNetwork,
    RootOnNetwork,
    MayNotRead,
    CallerLost,
};

void LogRefusal(StoreRefusal refusal)
{
    switch (refusal)
    {
    case StoreRefusal::None:
        break;
    case StoreRefusal::SourceOnNetwork:
        ServiceLog("a store was refused: the source opened lies on the network");
        break;
    case StoreRefusal::RootOnNetwork:
        ServiceLog("a store was refused: its destination lies on the network for the caller");
        break;
    case StoreRefusal::MayNotRead:
        ServiceLog("a store was refused: the caller may not read the source");
        break;
    case StoreRefusal::CallerLost:
        ServiceLog("a store was ended: the caller's own token could not be put back on the "
                   "thread after his source's open");
        break;
    }
}

// The caller himself, from his token; null when it was not read.
PSID CallerSid(const CCallerToken& caller)
{
    return caller.user.size() >= sizeof(TOKEN_USER)
               ? reinterpret_cast<const TOKEN_USER*>(caller.user.data())->User.Sid
               : nullptr;
}

// Logs why a destination was refused, once the thread is the service again.
void LogDestinationRefusal(CDestinationTree::Refusal refusal, const char* what)
{
    switch (refusal)
    {
    case CDestinationTree::Refusal::None:
        break;
    case CDestinationTree::Refusal::Link:
        ServiceLog("a %s was refused: its destination's path leads through a link", what);
        break;
    case CDestinationTree::Refusal::Owner:
        ServiceLog("a %s was refused: its destination's tree belongs to another user", what);
        break;
    case CDestinationTree::Refusal::Unprotected:
        ServiceLog("a %s was refused: its destination's tree cannot be made the caller's alone",
                   what);
        break;
    }
}

// TransferFromSource through the client's destination tree, the thread
// acting as him: a store's tree, below its root, is his alone (the root
// without its backslash is the protected root); a restore's is walked and
// made as it is.
bool TransferThroughTree(CTransferSource& opened, const CString& root, const CString& destination,
                         int compress, int encrypt, const CString& password, int direction,
                         IBackupClient& client, const CCallerToken* caller,
                         CDestinationTree::Refusal& refusal, TransferCheck& check,
                         bool* damaged = nullptr)
{
    // The tree takes the root without its backslash itself.
    const bool protects =
        direction == kTransferStore && caller != nullptr && CallerSid(*caller) != nullptr;
    CDestinationTree& tree = client.DestinationTree(protects ? root : CString(""),
                                                    protects ? CallerSid(*caller) : nullptr);
    CDestinationScope scope(tree);
    const bool done = TransferFromSource(opened, destination, compress, encrypt, password,
                                         direction, damaged, &check);
    refusal = done ? CDestinationTree::Refusal::None : tree.LastRefusal();
    return done;
}

// The caller a store serves: his token (read once per connection,
// ReadCaller) and whether he could read every file himself (ReadsEveryFile),
// which makes the open of his source use his backup privilege.
struct StoreCaller
{
    const CCallerToken& token;
    bool readsEveryFile;
};

// The source's one open, the thread acting as the caller: for reading at
// once (CTransferSource::Open: sharing reading only,
// backup semantics, identification level at most for a pipe a link leads
// to, nothing but a disk file or folder). For a caller who reads every file
// it runs with the backup privilege enabled in a copy of his own token on
// the thread, for this open alone (CImpersonatedPrivilege): with backup
// semantics the privilege lets him read what it lets his own backup program
// read, and nothing of his kept token or the service's changes. A token
// that does not hold the privilege opens with his rights alone. The handle
// keeps what the open was granted; nothing later needs the privilege.
// `lost`: his own token could not be put back on the thread afterwards,
// which no longer acts as him; nothing more may be done for him.
bool OpenSourceAsCaller(CTransferSource& opened, const char* source, const StoreCaller& caller,
                        bool& lost)
{
    if (!caller.readsEveryFile)
        return opened.Open(source);
    CImpersonatedPrivilege backup(SE_BACKUP_NAME);
    const bool isOpen = opened.Open(source);
    lost = !backup.Restore();
    return isOpen && !lost;
}

// The store, for every caller: acting as him, his drive letters judge the
// source and the root, the source is opened once as him (OpenSourceAsCaller)
// and read through that open, and the destination is written as him. The
// file system refuses what he may not read, and a link in his source that
// leads to a share makes his logon reach that host, never the machine's.
// Where the opened file lies is judged by its device (a link to a share
// cannot hide it), and its descriptor is weighed for him as well
// (MayReadForCaller, which passes a caller who reads every file): Windows'
// open weighed it already, Wine's weighs nothing. True when the destination
// was written.
bool StoreAsCaller(const StoreCaller& caller, const CString& source, const CString& root,
                   const CString& destination, int compress, int encrypt, const CString& password,
                   IBackupClient& client, CRequestBudget& budget, TransferCheck& check)
{
    StoreRefusal refusal = StoreRefusal::None;
    CDestinationTree::Refusal treeRefusal = CDestinationTree::Refusal::None;
    bool stored = false;
    {
        CCallerScope asClient(client);
        if (!asClient.IsActive())
            return false;
        CTransferSource opened;
        bool isOpen = false;
        if (!IsServedCallerPath(source, client))
            refusal = StoreRefusal::SourceOnNetwork;
        else if (!IsServedCallerPath(root, client))
            refusal = StoreRefusal::RootOnNetwork;
        else
        {
            CRequestPartTimer timer(RequestPart::Open);
            bool lost = false;
            isOpen = OpenSourceAsCaller(opened, source, caller, lost);
            if (lost)
                refusal = StoreRefusal::CallerLost;
        }
        if (isOpen)
        {
            CRequestPartTimer timer(RequestPart::Check);
            if (OpenedOnNetwork(opened))
                refusal = StoreRefusal::SourceOnNetwork;
            else if (!MayReadForCaller(caller.token, opened.GetHandle()))
                refusal = StoreRefusal::MayNotRead;
        }
        if (isOpen && refusal == StoreRefusal::None)
        {
            budget.AllowFor(opened.GetAllocatedSize());
            CRequestPartTimer timer(RequestPart::Copy);
            stored = TransferThroughTree(opened, root, destination, compress, encrypt, password,
                                         kTransferStore, client, &caller.token, treeRefusal, check);
        }
    }
    LogRefusal(refusal);
    LogDestinationRefusal(treeRefusal, "store");
    return stored;
}

// The store: the caller's token first, which says whether his source's open
// uses his backup privilege.
bool Store(const CString& source, const CString& root, const CString& destination, int compress,
           int encrypt, const CString& password, IBackupClient& client, CRequestBudget& budget,
           TransferCheck& check)
{
    const CCallerToken* token = ReadCaller(client, "store");
    if (token == nullptr || client.IsStuck())
        return false;
    const StoreCaller caller{*token, ReadsEveryFile(*token)};
    return StoreAsCaller(caller, source, root, destination, compress, encrypt, password, client,
                         budget, check);
}

// Store (see Store) or restore (as the client on both sides): true when
// the destination was written. *damaged: a restore found the stored copy
// damaged, or its decoded file none of the checks the request gave;
// *foreign: the copy, or a folder on its way below the request's
// `ownersFrom`, is another user's (not read). `check` holds the request's
// checks and receives the transfer's own.
bool Transfer(const IpcQueueRecord& record, IBackupClient& client, int direction,
              CRequestBudget& budget, bool& damaged, bool& foreign, TransferCheck& check)
{
    const CString source = FieldText(record.text3, IpcTextLength(record.text3));
    const CString root = FieldText(record.text1, IpcTextLength(record.text1));
    const CString password = FieldText(record.text2, IpcTextLength(record.text2));
    if (!IsAcceptedRequestPath(source) || !IsAcceptedRequestPath(root))
        return false;
    // A store's source on the network as the service sees it, or a device,
    // is refused before the caller is weighed; his own drive letters judge
    // it again as him.
    if (direction == kTransferStore && (!IsServedRequestPath(source) || IsDevicePath(source)))
        return false;
    const CString destination = StoredCopyPath(root, source);
    const int compress = record.compress ? 1 : 0;
    const int encrypt = record.encrypt ? 1 : 0;

    if (direction == kTransferStore)
        return Store(source, root, destination, compress, encrypt, password, client, budget,
                     check);
    // The caller weighs the owners below his destination: what another user
    // put there (a folder, a copy, a destination rebuilt in its place) is
    // never read as his.
    CString ownersFrom("");
    const CCallerToken* caller = nullptr;
    if (record.ownersFrom > 0 && record.ownersFrom <= static_cast<uint32_t>(source.GetLength()))
    {
        caller = ReadCaller(client, "restore");
        if (caller == nullptr || CallerSid(*caller) == nullptr || client.IsStuck())
            return false;
        ownersFrom = source.Left(static_cast<int>(record.ownersFrom));
    }
    CDestinationTree::Refusal treeRefusal = CDestinationTree::Refusal::None;
    bool sourceThroughLink = false;
    bool restored = false;
    {
        CCallerScope asClient(client);
        if (!asClient.IsActive() || !IsServedCallerPath(source, client) ||
            (!OnOneDriveLetter(source, root) && !IsServedCallerPath(root, client)))
            return false;
        // Read as the client, with his own rights, walked to from the
        // drive's root by handles: a link in the stored tree (another
        // user's, in place of a stored folder) is never read through.
        CTransferSource opened;
        bool isOpen = false;
        {
            CRequestPartTimer timer(RequestPart::Open);
            CDestinationTree& stored = client.ReadTree();
            stored.WeighOwnersFrom(ownersFrom, caller != nullptr ? CallerSid(*caller) : nullptr);
            isOpen = opened.OpenThrough(stored, source);
            foreign = !isOpen && stored.LastRefusal() == CDestinationTree::Refusal::Owner;
            sourceThroughLink =
                !isOpen && !foreign &&
                (stored.LastRefusal() == CDestinationTree::Refusal::Link ||
                 ::GetLastError() == ERROR_CANT_ACCESS_FILE);
        }
        if (isOpen)
        {
            budget.AllowFor(opened.GetAllocatedSize());
            CRequestPartTimer timer(RequestPart::Copy);
            restored = TransferThroughTree(opened, root, destination, compress, encrypt, password,
                                           direction, client, nullptr, treeRefusal, check,
                                           &damaged);
        }
    }
    if (sourceThroughLink)
        ServiceLog("a restore was refused: its stored copy's path leads through a link");
    if (foreign)
        ServiceLog("a restore was refused: its stored copy, or a folder on its way, belongs to "
                   "another user");
    LogDestinationRefusal(treeRefusal, "restore");
    return restored;
}
} // namespace

bool IBackupClient::ReadAttributes(const char* path, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return ::GetFileAttributesExA(path, GetFileExInfoStandard, &data) != FALSE;
}

bool IBackupClient::ReadCallerToken(CCallerToken& caller)
{
    const CallerTokenProbe probe = g_callerTokenProbe.load();
    return probe != nullptr ? probe(caller) : caller.ReadThread();
}

const CCallerToken* IBackupClient::CallerToken()
{
    if (!m_tokenRead)
        m_tokenRead = ReadCallerToken(m_token);
    return KeptCallerToken();
}

CDestinationTree& IBackupClient::ReadTree()
{
    if (m_readTree == nullptr)
    {
        m_readTree = std::make_unique<CDestinationTree>("", nullptr);
        m_readTree->SetMakesMissing(false);
    }
    return *m_readTree;
}

CDestinationTree& IBackupClient::DestinationTree(const CString& protectedRoot, PSID owner)
{
    if (m_tree == nullptr || !m_tree->Serves(protectedRoot, owner))
        m_tree = std::make_unique<CDestinationTree>(protectedRoot, owner);
    return *m_tree;
}

void SetCallerTokenProbe(CallerTokenProbe probe)
{
    g_callerTokenProbe.store(probe);
}

bool CCallerToken::ReadThread()
{
    CAccessToken read;
    std::vector<BYTE> readGroups;
    std::vector<BYTE> readPrivileges;
    std::vector<BYTE> readUser;
    DWORD readLevel = 0;
    if (!read.OpenThread(TOKEN_QUERY) ||
        !ReadTokenInformation(read.Get(), TokenGroups, readGroups) ||
        !ReadTokenInformation(read.Get(), TokenPrivileges, readPrivileges) ||
        !ReadTokenInformation(read.Get(), TokenUser, readUser) ||
        !ReadTokenIntegrityLevel(read.Get(), readLevel))
        return false;
    token.Attach(read.Detach());
    groups.swap(readGroups);
    privileges.swap(readPrivileges);
    user.swap(readUser);
    integrityLevel = readLevel;
    return true;
}

bool ReadsEveryFile(const CCallerToken& caller)
{
    if (caller.groups.size() >= sizeof(TOKEN_GROUPS))
    {
        const auto& groups = *reinterpret_cast<const TOKEN_GROUPS*>(caller.groups.data());
        if (HoldsEnabledGroup(groups, WinBuiltinAdministratorsSid) ||
            HoldsEnabledGroup(groups, WinBuiltinBackupOperatorsSid))
            return true;
    }
    return caller.privileges.size() >= sizeof(TOKEN_PRIVILEGES) &&
           HoldsEnabledPrivilege(
               *reinterpret_cast<const TOKEN_PRIVILEGES*>(caller.privileges.data()),
               SE_BACKUP_NAME);
}

bool MayReadByDescriptor(const CCallerToken& caller, PSECURITY_DESCRIPTOR descriptor)
{
    if (ReadsEveryFile(caller))
        return true;
    // Windows' own check weighs the label too; Wine's ignores it.
    if (IsReadUpDenied(descriptor, caller.integrityLevel))
        return false;
    return caller.token.IsOpen() &&
           IsAccessGranted(caller.token.Get(), descriptor, FILE_READ_DATA, FileGenericMapping());
}

bool MayReadForCaller(const CCallerToken& caller, HANDLE file)
{
    if (ReadsEveryFile(caller))
        return true;
    // The descriptor of the file the service holds open, not of whatever
    // the path names now. The check needs its owner and group too.
    CSecurityDescriptor security;
    return security.FromObject(file, SE_FILE_OBJECT,
                               OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                   DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION) &&
           MayReadByDescriptor(caller, security.Get());
}

DWORD GetSourceIoLimit()
{
    return g_sourceIoLimitMs.load();
}

void SetSourceIoLimit(DWORD limitMs)
{
    g_sourceIoLimitMs.store(limitMs);
}

bool CPipeClientIdentity::Impersonate()
{
    if (m_token.IsOpen())
        return ::SetThreadToken(nullptr, m_token.Get()) != FALSE;
    if (!::ImpersonateNamedPipeClient(m_pipe))
        return false;
    // Kept for the connection's later requests; without it they take the
    // pipe's way again.
    m_token.OpenThread(TOKEN_IMPERSONATE);
    return true;
}

bool CPipeClientIdentity::Revert()
{
    return ::RevertToSelf() != FALSE;
}

bool IsAcceptedRequestPath(const char* path)
{
    if (!path)
        return false;
    const char* rest = nullptr;
    if (IsSeparator(path[0]) && IsSeparator(path[1]))
    {
        // "\\server\share": a server and a share name, neither "?" nor ".".
        const char* server = path + 2;
        const size_t serverLength = NameLength(server);
        if (serverLength == 0 || !IsSeparator(server[serverLength]))
            return false;
        if (serverLength == 1 && (server[0] == '?' || server[0] == '.'))
            return false;
        if (NameLength(server + serverLength + 1) == 0)
            return false;
        rest = server;
    }
    else if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
             path[1] == ':' && IsSeparator(path[2]))
    {
        rest = path + 3;
    }
    else
    {
        return false;
    }

    for (const char* c = rest; *c;)
    {
        const size_t length = NameLength(c);
        for (size_t i = 0; i < length; ++i)
            if (c[i] == ':')
                return false;
        if (IsParentLike(c, c + length))
            return false;
        c += length;
        if (*c)
            ++c;
    }
    return true;
}

bool IsServedRequestPath(const char* path)
{
    return IsAcceptedRequestPath(path) && !IsNetworkLocation(path);
}

bool IsServedCallerPath(const char* path, IBackupClient& client)
{
    return IsAcceptedRequestPath(path) && !client.DriveTypes().IsNetworkLocation(path);
}

bool ReadFinalPath(HANDLE file, CString& path)
{
    // The drive-letter form first; a volume without a letter has none, and
    // gives its device form.
    for (DWORD form : {static_cast<DWORD>(VOLUME_NAME_DOS), static_cast<DWORD>(VOLUME_NAME_NT)})
    {
        char buffer[MAX_PATH + 1];
        DWORD length = ::GetFinalPathNameByHandleA(file, buffer, sizeof buffer, form);
        if (length > 0 && length < sizeof buffer)
        {
            path = CString(buffer, static_cast<int>(length));
            return true;
        }
        if (length >= sizeof buffer)
        {
            std::vector<char> longer(length + 1);
            length = ::GetFinalPathNameByHandleA(file, longer.data(), length + 1, form);
            if (length > 0 && length < longer.size())
            {
                path = CString(longer.data(), static_cast<int>(length));
                return true;
            }
        }
    }
    return false;
}

void SetFinalPathProbe(FinalPathProbe probe)
{
    g_finalPathProbe.store(probe);
}

bool IsNetworkFinalPath(const char* path)
{
    const auto startsWith = [path](const char* prefix)
    { return ::_strnicmp(path, prefix, std::strlen(prefix)) == 0; };
    if (startsWith("\\\\?\\UNC\\") || startsWith("\\Device\\Mup\\"))
        return true;
    // "\\?\X:\...": the letter as the service sees it.
    if (startsWith("\\\\?\\"))
        return IsNetworkLocation(path + 4);
    // Any other device form is a local volume; a plain path is judged as
    // one.
    return !startsWith("\\Device\\") && IsNetworkLocation(path);
}

BackupServed ServeBackupRequest(IpcQueueRecord& record, IBackupClient& client)
{
    // Every open and read of a source below is one step of these.
    CIoDeadlines deadlines(GetSourceIoLimit());
    switch (record.command)
    {
    case BACKUP_FILE_STAMP:
    {
        uint32_t result = 0;
        try
        {
            const CString path = FieldText(record.text3, IpcTextLength(record.text3));
            CString stamp("-----");
            WIN32_FILE_ATTRIBUTE_DATA seen;
            if (IsAcceptedRequestPath(path) && StampAsClient(client, path, seen) &&
                FormatFileRecordStamp(
                    seen.dwFileAttributes,
                    (seen.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : seen.nFileSizeLow,
                    seen.ftLastWriteTime, stamp))
            {
                IpcCopyText(record.text1, stamp);
                result = 1;
            }
        }
        catch (...)
        {
            result = 0;
        }
        record.result = result;
        break;
    }
    case BACKUP_STORE:
    case BACKUP_RESTORE:
    {
        const char* what = record.command == BACKUP_STORE ? "store" : "restore";
        bool done = false;
        bool damaged = false;
        bool foreign = false;
        CRequestBudget budget;
        CTransferWatchScope watching(budget);
        // A restore's checks; a store's own comes back in the reply.
        TransferCheck check;
        if (record.command == BACKUP_RESTORE)
            for (uint32_t i = 0; i < record.checkCount && i < kIpcMostChecks; ++i)
                check.Expect(ContentCheck{IpcCheckSize(record.checks[i]),
                                          IpcCheckChecksum(record.checks[i])});
        try
        {
            // Tested once the deadlines exist: the stop's cancel either
            // came before, or cuts them off.
            done = !AreRequestsCancelled() &&
                   Transfer(record, client,
                            record.command == BACKUP_STORE ? kTransferStore : kTransferRestore,
                            budget, damaged, foreign, check);
        }
        catch (...)
        {
            // Never "stored" for a request that broke off.
            done = false;
        }
        if (!done && AreRequestsCancelled())
            ServiceLog("a %s was cancelled by the service's stop", what);
        else if (budget.GetEnd() == CRequestBudget::End::Spent)
            ServiceLog("a %s failed: it ran past its budget of %lu s", what,
                       static_cast<unsigned long>(budget.GetBudgetMs() / 1000));
        else if (deadlines.WasCutOff())
            ServiceLog("a %s failed: its source did not answer within %lu ms", what,
                       deadlines.GetLimit());
        record.result = done      ? 0
                        : damaged ? BACKUP_RESULT_DAMAGED
                        : foreign ? BACKUP_RESULT_FOREIGN
                                  : 1;
        // A store's reply says what it read; a folder has no check.
        record.checkCount = 0;
        IpcPutCheck(record.checks[0], 0, 0);
        IpcPutCheck(record.checks[1], 0, 0);
        if (done && record.command == BACKUP_STORE && check.computed)
        {
            record.checkCount = 1;
            IpcPutCheck(record.checks[0], check.content.size, check.content.checksum);
        }
        break;
    }
    default:
        return BackupServed::NoReply;
    }
    record.command = IPC_STATUS_OK;
    return client.IsStuck() ? BackupServed::RevertFailed : BackupServed::Reply;
}
