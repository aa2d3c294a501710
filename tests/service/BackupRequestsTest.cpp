#include "service/BackupRequests.h"

#include "engine/BackupOneFile.h"
#include "engine/FileStamp.h"
#include "engine/FileSystem.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"
#include "service/RequestBudget.h"
#include "service/ServerThreads.h"
#include "tests/service/CallerTokens.h"
#include "tests/service/FakeCaller.h"
#include "tests/support/OwnerStandIns.h"
#include "tests/support/StuckSource.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// The client as a test plays it: it may refuse to be acted as, and runs a
// check at the moment the service becomes it. With `realToken` the thread
// really acts with a token while the client is acted as (a copy of this
// process's, which holds SeBackupPrivilege not enabled, as an elevated
// administrator's does); without, it keeps the process's own.
class CFakeClient : public CFakeCallerOf<IBackupClient>
{
public:
    bool Impersonate() override
    {
        return CFakeCallerOf<IBackupClient>::Impersonate() &&
               (!realToken || ::ImpersonateSelf(SecurityImpersonation));
    }
    bool Revert() override
    {
        return CFakeCallerOf<IBackupClient>::Revert() && (!realToken || ::RevertToSelf());
    }
    // Only while acted as; a path in `hidden` is one the client cannot see.
    bool ReadAttributes(const char* path, WIN32_FILE_ATTRIBUTE_DATA& data) override
    {
        EXPECT_GT(impersonations, reverts) << "looked at while the thread is the service";
        ++looks;
        for (const CString& secret : hidden)
            if (secret.CompareNoCase(path) == 0)
                return false;
        return IBackupClient::ReadAttributes(path, data);
    }
    // Only while acted as: the caller's token, as `who` says.
    bool ReadCallerToken(CCallerToken& caller) override
    {
        EXPECT_GT(impersonations, reverts) << "token read while the thread is the service";
        ++looks;
        return MakeCallerToken(who, caller);
    }

    Caller who = Caller::User;
    int looks = 0;
    std::vector<CString> hidden;
    bool realToken = false;
};

// Whether the thread acts with SeBackupPrivilege enabled.
bool ThreadHasBackupPrivilege()
{
    CAccessToken thread;
    std::vector<BYTE> privileges;
    return thread.OpenThread(TOKEN_QUERY) &&
           ReadTokenInformation(thread.Get(), TokenPrivileges, privileges) &&
           HoldsEnabledPrivilege(*reinterpret_cast<TOKEN_PRIVILEGES*>(privileges.data()),
                                 SE_BACKUP_NAME);
}

// Plays an open file that lies on a share.
bool FinalPathOnAShare(HANDLE, CString& path)
{
    path = "\\\\?\\UNC\\srv\\share\\a.txt";
    return true;
}

// Drive M: plays a drive mapped to a share.
UINT MappedDriveM(const char* root)
{
    return (root[0] == 'M' || root[0] == 'm') ? DRIVE_REMOTE : DRIVE_FIXED;
}

// Drive M: mapped to a share by the client alone: a network drive in his
// logon session, no drive at all for the service. The client the service
// acts as is the one in g_actedAs; g_askedAsClient counts the questions
// about M: asked while acting as him.
const class CFakeClient* g_actedAs = nullptr;
int g_askedAsClient = 0;
bool IsActingAsClient();
UINT MappedForTheClient(const char* root)
{
    if (root[0] != 'M' && root[0] != 'm')
        return DRIVE_FIXED;
    if (!IsActingAsClient())
        return DRIVE_NO_ROOT_DIR;
    ++g_askedAsClient;
    return DRIVE_REMOTE;
}

bool IsActingAsClient()
{
    return g_actedAs != nullptr && g_actedAs->IsActedAs();
}

std::unique_ptr<IpcQueueRecord> Request(uint32_t command, const char* path, const char* root,
                                        const char* password = "", uint32_t compress = 0,
                                        uint32_t encrypt = 0)
{
    auto record = std::make_unique<IpcQueueRecord>();
    std::memset(record.get(), 0, sizeof(IpcQueueRecord));
    record->command = command;
    IpcCopyText(record->text3, path);
    IpcCopyText(record->text1, root);
    IpcCopyText(record->text2, password);
    record->compress = compress;
    record->encrypt = encrypt;
    return record;
}

// The result of a request that must be answered.
uint32_t Serve(IpcQueueRecord& record, IBackupClient& client)
{
    EXPECT_EQ(ServeBackupRequest(record, client), BackupServed::Reply);
    EXPECT_EQ(record.command, IPC_STATUS_OK);
    return record.result;
}

// Whether another process could open the file for itself alone right now:
// not while the service holds it open.
bool IsOpenElsewhere(const char* path)
{
    HANDLE file = ::CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(file);
    return false;
}

ULONGLONG LastWrite(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ::GetFileAttributesExA(path, GetFileExInfoStandard, &data);
    return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// A large file no two tests share, of bytes of a small alphabet (bzip2
// halves it, slowly enough to matter).
bool WriteLargeFile(const char* path, size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes)
    {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>('a' + (seed >> 24) % 16);
    }
    HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool ok = file != INVALID_HANDLE_VALUE &&
                    ::WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr) &&
                    written == size;
    ::CloseHandle(file);
    return ok;
}

// A store served on a thread of its own, as an instance of the pipe serves
// it: its reply's result (8: none).
std::future<uint32_t> StoreOnAThread(const char* source, const char* root, uint32_t compress = 0)
{
    auto request =
        std::shared_ptr<IpcQueueRecord>(Request(BACKUP_STORE, source, root, "", compress));
    return std::async(std::launch::async,
                      [request]
                      {
                          CFakeClient client;
                          return ServeBackupRequest(*request, client) == BackupServed::Reply
                                     ? request->result
                                     : 8u;
                      });
}

bool Ended(const std::future<uint32_t>& store)
{
    return store.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Holds the first read of a source whose path ends in g_heldName until
// g_letGo is set; g_holding is set once it holds.
CString g_heldName;
HANDLE g_holding = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
HANDLE g_letGo = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
bool HoldFirstRead(HANDLE source)
{
    CString path;
    if (!ReadFinalPath(source, path) || path.Right(g_heldName.GetLength()) != g_heldName ||
        ::WaitForSingleObject(g_holding, 0) == WAIT_OBJECT_0)
        return true;
    ::SetEvent(g_holding);
    return ::WaitForSingleObject(g_letGo, wait_bound::kTaskMs) == WAIT_OBJECT_0;
}

TEST(BackupRequestPaths, OnlyPlainAbsoluteDriveAndUncPathsPass)
{
    for (const char* path : {"C:\\", "c:/data/file.txt", "D:\\Backup\\Files\\", "\\\\srv\\share",
                             "\\\\srv\\share\\dir\\f", "C:\\a.b\\.hidden\\x..y"})
        EXPECT_TRUE(IsAcceptedRequestPath(path)) << path;
    for (const char* path : {"", "dir\\file", "\\dir\\file", "C:file", "C:", "\\\\", "\\\\srv",
                             "\\\\srv\\", "\\\\?\\C:\\x", "//?/C:/x", "\\\\.\\PhysicalDrive0",
                             "\\??\\C:\\x", "C:\\a\\..\\b", "C:/a/..", "\\\\srv\\share\\..\\x",
                             "C:\\a\\...\\b", "C:\\a\\. .\\b", "C:\\file.txt:stream", "C:\\a:b\\c"})
        EXPECT_FALSE(IsAcceptedRequestPath(path)) << path;
}

TEST(BackupRequests, StoreReadsAndWritesAsTheClientAndRestoresIdentically)
{
    TempFolder folder("backupreq");
    const CString source = folder / "My Data\\report.txt";
    ASSERT_TRUE(MakeFolder(folder / "My Data"));
    ASSERT_TRUE(WriteTextFile(source, "the report, long enough to be worth compressing"));
    ASSERT_TRUE(::SetFileAttributesA(source, FILE_ATTRIBUTE_HIDDEN));
    const CString root = folder / "Files\\";
    const CString stored = StoredCopyPath(root, source);
    const CString target = folder / "Back\\";
    const CString restored = StoredCopyPath(target, stored);

    const struct
    {
        uint32_t compress, encrypt;
    } forms[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto& form : forms)
    {
        SCOPED_TRACE(form.compress * 2 + form.encrypt);
        // An administrator, who could read the file himself: the service
        // reads his token first, acting as him, with nothing open yet, and
        // acts as him again before it opens the source, for reading, and
        // writes the destination.
        CFakeClient client;
        client.who = Caller::Administrator;
        std::vector<bool> held;
        client.atImpersonation = [&] { held.push_back(IsOpenElsewhere(source)); };
        auto store = Request(BACKUP_STORE, source, root, "pw", form.compress, form.encrypt);
        EXPECT_EQ(Serve(*store, client), 0u);
        // Once to read the caller, once for the store.
        EXPECT_EQ(client.impersonations, 2);
        EXPECT_EQ(client.reverts, 2);
        EXPECT_EQ(client.looks, 1);
        EXPECT_EQ(held, std::vector<bool>({false, false}));
        EXPECT_EQ(std::string(ReadFileStart(stored, 3)) == "BZh", form.compress && !form.encrypt);
        EXPECT_EQ(ReadTextFile(stored) == ReadTextFile(source), !form.compress && !form.encrypt);

        // The reply says what the store read, whatever the form.
        const CString bytes = ReadTextFile(source);
        const ContentCheck read = CheckOfBytes(static_cast<const char*>(bytes), bytes.GetLength());
        ASSERT_EQ(store->checkCount, 1u);
        EXPECT_EQ(IpcCheckSize(store->checks[0]), read.size);
        EXPECT_EQ(IpcCheckChecksum(store->checks[0]), read.checksum);

        // A restore whose decoded bytes are none of the checks it is given
        // writes nothing: the target's file stays as it was.
        ASSERT_TRUE(CreateFolderPath(restored));
        ::SetFileAttributesA(restored, FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(WriteTextFile(restored, "the user's own"));
        auto other = Request(BACKUP_RESTORE, stored, target, "pw", form.compress, form.encrypt);
        other->checkCount = 1;
        IpcPutCheck(other->checks[0], read.size, read.checksum ^ 1);
        EXPECT_EQ(Serve(*other, client), BACKUP_RESULT_DAMAGED);
        EXPECT_STREQ(ReadTextFile(restored), "the user's own");

        // A restore is the client's on both sides: nothing is open yet.
        client.atImpersonation = [&] { EXPECT_FALSE(IsOpenElsewhere(stored)); };
        auto restore = Request(BACKUP_RESTORE, stored, target, "pw", form.compress, form.encrypt);
        restore->checkCount = 2;
        IpcPutCheck(restore->checks[0], read.size + 1, read.checksum);
        IpcPutCheck(restore->checks[1], read.size, read.checksum);
        EXPECT_EQ(Serve(*restore, client), 0u);
        EXPECT_EQ(client.reverts, 4);
        EXPECT_STREQ(ReadTextFile(restored), ReadTextFile(source));
        EXPECT_EQ(::GetFileAttributesA(restored), ::GetFileAttributesA(source));
        EXPECT_EQ(LastWrite(restored), LastWrite(source));
    }

    // A compressed copy that is no whole stream is damaged: its own reply,
    // and nothing written.
    for (const char* damaged : {"", "BZh91AY&SY"})
    {
        ASSERT_TRUE(WriteTextFile(stored, damaged));
        ::SetFileAttributesA(restored, FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(restored);
        CFakeClient client;
        EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, stored, target, "", 1, 0), client),
                  BACKUP_RESULT_DAMAGED);
        EXPECT_EQ(::GetFileAttributesA(restored), INVALID_FILE_ATTRIBUTES);
    }
}

// A restore reads its stored copy through no link: a stored folder another
// user replaced by a link to files of his own fails the restore, nothing of
// his is read and nothing written; a stored copy beside it still restores.
TEST(BackupRequests, ARestoreReadsNoStoredCopyThroughALink)
{
    TempFolder folder("backuplink");
    const CString source = folder / "Mine\\note.txt";
    const CString beside = folder / "Kept\\kept.txt";
    ASSERT_TRUE(MakeFolder(folder / "Mine") && MakeFolder(folder / "Kept"));
    ASSERT_TRUE(WriteTextFile(source, "the user's note") && WriteTextFile(beside, "kept"));
    const CString root = folder / "Files\\";
    const CString stored = StoredCopyPath(root, source);
    const CString target = folder / "Back\\";
    {
        // His connection ends with the stores: the folders it held close.
        CFakeClient storing;
        ASSERT_EQ(Serve(*Request(BACKUP_STORE, source, root), storing), 0u);
        ASSERT_EQ(Serve(*Request(BACKUP_STORE, beside, root), storing), 0u);
    }

    // The stored copy's folder moved aside, a link to the planter's own
    // folder in its place, holding a file of the stored copy's name.
    const CString storedFolder = stored.Left(stored.ReverseFind('\\'));
    ASSERT_TRUE(::MoveFileA(storedFolder, folder / "aside"));
    ASSERT_TRUE(MakeFolder(folder / "planted"));
    ASSERT_TRUE(WriteTextFile(folder / "planted\\note.txt", "the planter's"));
    if (!MakeDirectoryLink(storedFolder, folder / "planted"))
        GTEST_SKIP() << "no directory links here";
    CFakeClient client;
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, stored, target), client), 1u);
    EXPECT_EQ(::GetFileAttributesA(StoredCopyPath(target, stored)), INVALID_FILE_ATTRIBUTES);

    const CString keptCopy = StoredCopyPath(root, beside);
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, keptCopy, target), client), 0u);
    EXPECT_STREQ(ReadTextFile(StoredCopyPath(target, keptCopy)), "kept");
}

// A restore weighs the owners at and below the folder its request names
// (its destination): a copy, or a folder on its way, of another user's is
// not read (its own result, nothing written); one of an account this
// machine does not know is. A request that names none weighs nothing.
TEST(BackupRequests, ARestoreReadsNothingOfAnotherUsersBelowTheFolderItNames)
{
    TempFolder folder("backupowners");
    const CString source = folder / "Mine\\note.txt";
    ASSERT_TRUE(MakeFolder(folder / "Mine") && WriteTextFile(source, "the user's note"));
    const CString destination = folder / "Dest";
    const CString stored = StoredCopyPath(destination + "\\Files\\", source);
    const CString target = folder / "Back\\";
    {
        CFakeClient storing;
        ASSERT_EQ(Serve(*Request(BACKUP_STORE, source, destination + "\\Files\\"), storing), 0u);
    }
    const auto restore = [&](uint32_t ownersFrom)
    {
        auto request = Request(BACKUP_RESTORE, stored, target);
        request->ownersFrom = ownersFrom;
        CFakeClient client;
        return Serve(*request, client);
    };
    const uint32_t weighed = static_cast<uint32_t>(destination.GetLength());
    const CString restored = StoredCopyPath(target, stored);
    for (const CString& his : {stored, destination, destination + "\\Files"})
    {
        SCOPED_TRACE(static_cast<const char*>(his));
        COwnerStandIns owners;
        owners.Add(his, kAnotherUsersSid);
        EXPECT_EQ(restore(weighed), BACKUP_RESULT_FOREIGN);
        EXPECT_EQ(::GetFileAttributesA(restored), INVALID_FILE_ATTRIBUTES);
    }
    {
        // Above the destination is not the user's to answer for.
        COwnerStandIns owners;
        owners.Add(folder.Path(), kAnotherUsersSid);
        EXPECT_EQ(restore(weighed), 0u);
        ASSERT_TRUE(::DeleteFileA(restored));
    }
    {
        COwnerStandIns owners;
        owners.Add(stored, kAnotherUsersSid);
        EXPECT_EQ(restore(0), 0u);
        ASSERT_TRUE(::DeleteFileA(restored));
    }
    COwnerStandIns owners;
    owners.Add(stored, kUnknownAccountsSid).Add(destination, kUnknownAccountsSid);
    EXPECT_EQ(restore(weighed), 0u);
    EXPECT_STREQ(ReadTextFile(restored), "the user's note");
}

// The locks of the destinations are exact and held only to put a stored
// file in place: while one store's large source is held half-way through
// its reading, a store of another destination and another store of the
// same destination both end. Stores of one destination take turns at the
// end and each leaves a whole file (a read-only one: a rename between
// another's look at the old copy and its own rename would fail).
TEST(BackupDestinations, OtherStoresProceedAtOnceAndOneDestinationsTakeTurns)
{
    SetSourceIoLimit(0);
    TempFolder folder("backupdest");
    const CString first = folder / "first.bin";
    const CString second = folder / "second.bin";
    ASSERT_TRUE(WriteLargeFile(first, 32u << 20, 1) && WriteLargeFile(second, 24u << 20, 2));
    const CString root = folder / "Files\\";
    g_heldName = "first.bin";
    SetSourceReadCheck(HoldFirstRead);
    auto held = StoreOnAThread(first, root);
    ASSERT_EQ(::WaitForSingleObject(g_holding, wait_bound::kStepMs), WAIT_OBJECT_0);
    auto other = StoreOnAThread(second, root, 1);
    auto same = StoreOnAThread(first, root);
    EXPECT_TRUE(WaitUntil([&] { return Ended(other) && Ended(same); }, wait_bound::kStepMs));
    EXPECT_FALSE(Ended(held));
    ::SetEvent(g_letGo);
    EXPECT_EQ(held.get() + other.get() + same.get(), 0u);
    SetSourceReadCheck(nullptr);
    EXPECT_TRUE(ReadFileBytes(StoredCopyPath(root, first)) == ReadFileBytes(first));
    EXPECT_EQ(ReadFileStart(StoredCopyPath(root, second), 3), CString("BZh"));

    ASSERT_TRUE(::SetFileAttributesA(second, FILE_ATTRIBUTE_READONLY));
    for (int round = 0; round < 4; ++round)
    {
        auto one = StoreOnAThread(second, root);
        EXPECT_EQ(StoreOnAThread(second, root).get() + one.get(), 0u) << round;
    }
    const CString stored = StoredCopyPath(root, second);
    EXPECT_TRUE(ReadFileBytes(stored) == ReadFileBytes(second));
    EXPECT_TRUE(::GetFileAttributesA(stored) & FILE_ATTRIBUTE_READONLY);
}

TEST(BackupRequests, EveryFailureRepliesOneAndKeepsTheEarlierStoredCopy)
{
    TempFolder folder("backupfail");
    const CString source = folder / "a.txt";
    ASSERT_TRUE(WriteTextFile(source, "first"));
    const CString root = folder / "Files\\";
    const CString stored = StoredCopyPath(root, source);
    CFakeClient client;
    ASSERT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 0u);
    ASSERT_TRUE(WriteTextFile(source, "second"));

    // Refused paths: the client is never even acted as.
    for (const char* path : {"a.txt", "C:\\bwtest\\..\\a.txt", "\\\\?\\C:\\a.txt"})
        EXPECT_EQ(Serve(*Request(BACKUP_STORE, path, root), client), 1u) << path;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, "Files\\"), client), 1u);
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, stored, folder / "x\\..\\"), client), 1u);
    EXPECT_EQ(client.impersonations, 2);

    // A source that cannot be read (another program holds it for itself: the
    // checks open it, the read cannot), a client that cannot be acted as,
    // and a request that breaks off: the earlier stored copy stays.
    HANDLE locked = ::CreateFileA(source, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 1u);
    ::CloseHandle(locked);
    EXPECT_EQ(client.looks, 1) << "the client's token, read at his first store";
    client.allow = false;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 1u);
    EXPECT_EQ(client.looks, 1) << "no look without acting as the client";
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, stored, folder / "Back\\"), client), 1u);
    EXPECT_EQ(::GetFileAttributesA(folder / "Back"), INVALID_FILE_ATTRIBUTES);
    client.allow = true;
    client.atImpersonation = [] { throw std::runtime_error("broken"); };
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 1u);
    EXPECT_STREQ(ReadTextFile(stored), "first");
    client.atImpersonation = nullptr;

    // A vanished source is a failure, never a folder of its name.
    const CString gone = folder / "gone.txt";
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, gone, root), client), 1u);
    EXPECT_EQ(::GetFileAttributesA(StoredCopyPath(root, gone)), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, StoredCopyPath(root, gone), root), client), 1u);

    // A folder is stored as a folder.
    ASSERT_TRUE(MakeFolder(folder / "empty"));
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, folder / "empty", root), client), 0u);
    EXPECT_TRUE(::GetFileAttributesA(StoredCopyPath(root, folder / "empty")) &
                FILE_ATTRIBUTE_DIRECTORY);
}

TEST(BackupRequests, StampOfAFileOrNoneAndUnknownCommandsGetNoReply)
{
    TempFolder folder("backupstamp");
    const CString file = folder / "f.bin";
    ASSERT_TRUE(WriteTextFile(file, "12345"));
    CFakeClient client;
    auto stamp = Request(BACKUP_FILE_STAMP, file, "sent");
    EXPECT_EQ(Serve(*stamp, client), 1u);
    CString expected;
    ASSERT_TRUE(MakeFileStamp(file, expected));
    EXPECT_STREQ(stamp->text1, expected);
    // Made as the client sees the file.
    EXPECT_EQ(client.impersonations, 1);
    EXPECT_EQ(client.reverts, 1);
    client.hidden.push_back(file);
    auto unseen = Request(BACKUP_FILE_STAMP, file, "sent");
    EXPECT_EQ(Serve(*unseen, client), 0u);
    EXPECT_STREQ(unseen->text1, "sent");
    client.hidden.clear();

    auto missing = Request(BACKUP_FILE_STAMP, folder / "none", "sent");
    EXPECT_EQ(Serve(*missing, client), 0u);
    EXPECT_STREQ(missing->text1, "sent");

    auto unknown = Request(3, file, "sent");
    EXPECT_EQ(ServeBackupRequest(*unknown, client), BackupServed::NoReply);
    EXPECT_EQ(unknown->command, 3u);
}

// The service's logon is the machine's: it never reaches the network for a
// caller, neither by a UNC path nor by a mapped drive letter, on either side
// of any request, and it stores only a source the caller can see himself.
TEST(BackupRequests, NetworkPathsAndFilesTheCallerCannotSeeAreRefused)
{
    TempFolder folder("backupnet");
    const CString source = folder / "a.txt";
    ASSERT_TRUE(WriteTextFile(source, "local"));
    const CString root = folder / "Files\\";
    const CString stored = StoredCopyPath(root, source);
    CFakeClient client;
    ASSERT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 0u);
    const int looks = client.looks;

    SetDriveTypeProbe(MappedDriveM);
    for (const char* remote :
         {"\\\\srv\\share\\a.txt", "//srv/share/a.txt", "M:\\a.txt", "m:/a.txt"})
    {
        SCOPED_TRACE(remote);
        EXPECT_FALSE(IsServedRequestPath(remote));
        auto stamp = Request(BACKUP_FILE_STAMP, remote, "sent");
        EXPECT_EQ(Serve(*stamp, client), 0u);
        EXPECT_STREQ(stamp->text1, "sent");
        EXPECT_EQ(Serve(*Request(BACKUP_STORE, remote, root), client), 1u);
        EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, remote, folder / "Back\\"), client), 1u);
    }
    // The network as the other side: the store's root, the restore's target.
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, "\\\\srv\\share\\Files\\"), client), 1u);
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, "M:\\Files\\"), client), 1u);
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, stored, "\\\\srv\\share\\Back\\"), client), 1u);
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, stored, "M:\\Back\\"), client), 1u);
    // Refused before anything is looked at or opened.
    EXPECT_EQ(client.looks, looks);
    EXPECT_TRUE(IsServedRequestPath(source));
    SetDriveTypeProbe(nullptr);

    // A source the caller may list but not read is not stored, and the
    // earlier stored copy stays.
    ASSERT_TRUE(WriteTextFile(source, "changed"));
    ASSERT_TRUE(SetFileDacl(source, "D:P(A;;FA;;;SY)"));
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 1u);
    EXPECT_STREQ(ReadTextFile(stored), "local");
    ASSERT_TRUE(SetFileDacl(source, kEveryoneDacl));
    // Nor one the service opened on a share (a link swapped in before the
    // open): where the open file lies decides, not what the path says.
    SetFinalPathProbe(FinalPathOnAShare);
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 1u);
    EXPECT_STREQ(ReadTextFile(stored), "local");
    SetFinalPathProbe(nullptr);
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 0u);
    EXPECT_STREQ(ReadTextFile(stored), "changed");
}

// The store reads a file for a caller only when he may read it himself, by
// its own descriptor, or could read any file: the Administrators or the
// Backup Operators enabled, or the backup privilege enabled.
// A client's token is read once, at his first store, and weighed for each
// file anew: a file he may not read stays refused on his later requests,
// and another client (another connection) is read for himself.
TEST(BackupReadCheck, AClientsTokenIsReadOnceAndEveryFileWeighedAnew)
{
    TempFolder folder("backuponce");
    const CString secret = folder / "secret.txt";
    const CString open = folder / "open.txt";
    ASSERT_TRUE(WriteSecretAndOpenFiles(secret, open));
    const CString root = folder / "Files\\";

    CFakeClient user;
    user.who = Caller::User;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, secret, root), user), 1u);
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, secret, root), user), 1u) << "refused again";
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, open, root), user), 0u);
    EXPECT_EQ(user.looks, 1) << "the token was read once";
    EXPECT_EQ(GetFileAttributesA(StoredCopyPath(root, secret)), INVALID_FILE_ATTRIBUTES);

    CFakeClient administrator;
    administrator.who = Caller::Administrator;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, secret, root), administrator), 0u);
    EXPECT_EQ(administrator.looks, 1);
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, secret, root), user), 1u) << "still the user's own";
}

TEST(BackupReadCheck, AStoreReadsOnlyForACallerWhoMayReadTheFile)
{
    TempFolder folder("backupread");
    const CString source = folder / "secret.txt";
    ASSERT_TRUE(WriteTextFile(source, "not for everyone"));
    const CString root = folder / "Files\\";
    const CString stored = StoredCopyPath(root, source);
    // Granted to SYSTEM alone: the user may list the folder and see the
    // file's record, not read it. The service (root under Wine) still
    // opens it.
    ASSERT_TRUE(SetFileDacl(source, "D:P(A;;FA;;;SY)"));
    WIN32_FILE_ATTRIBUTE_DATA listed;
    ASSERT_TRUE(GetFileAttributesExA(source, GetFileExInfoStandard, &listed));
    CTransferSource opened;
    ASSERT_TRUE(opened.Open(source));

    // An administrator who has not elevated holds the Administrators for
    // denial only: that grants nothing, so any program of his session at
    // medium integrity would otherwise have the service copy any file.
    const struct
    {
        Caller who;
        bool served;
    } callers[] = {
        {Caller::User, false},
        {Caller::DisabledAdministrator, false},
        {Caller::Administrator, true},
        {Caller::DenyOnlyAdministrator, false},
        {Caller::BackupOperator, true},
        {Caller::BackupPrivilege, false},
        {Caller::EnabledBackupPrivilege, true},
    };
    for (const auto& c : callers)
    {
        SCOPED_TRACE(static_cast<int>(c.who));
        CCallerToken caller;
        ASSERT_TRUE(MakeCallerToken(c.who, caller));
        EXPECT_EQ(MayReadForCaller(caller, opened.GetHandle()), c.served);
        // Under Wine the source's DACL makes it read-only, and the stored
        // copy takes that attribute.
        SetFileAttributesA(stored, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(stored);
        CFakeClient client;
        client.who = c.who;
        EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), c.served ? 0u : 1u);
        EXPECT_EQ(client.looks, 1);
        EXPECT_EQ(GetFileAttributesA(stored) != INVALID_FILE_ATTRIBUTES, c.served);
        if (c.served)
        {
            EXPECT_STREQ(ReadTextFile(stored), "not for everyone");
        }
    }

    // Granted to the user himself: a plain user is served.
    ASSERT_TRUE(SetFileDacl(source, kEveryoneDacl));
    CTransferSource readable;
    ASSERT_TRUE(readable.Open(source));
    CCallerToken user;
    ASSERT_TRUE(MakeCallerToken(Caller::User, user));
    EXPECT_TRUE(MayReadForCaller(user, readable.GetHandle()));
    CFakeClient client;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 0u);
}

// Runs after every open of a source (a SourceOpener), once: what the path
// names may change right after the open, as a link or junction swapped
// would make it.
std::function<void()> g_afterOpen;
HANDLE OpenThenRunOnce(const char* path, DWORD access, DWORD share, DWORD flags)
{
    const HANDLE file = ::CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (g_afterOpen)
        std::exchange(g_afterOpen, nullptr)();
    return file;
}

// The source is looked up once, by its open: what the path names after it
// (here the folder renamed away and another put in its place, as a link or
// junction swapped would do) never reaches the stored copy. Every caller's
// one open, as himself (with his backup privilege for an administrator),
// reads the file it opened.
TEST(BackupReadCheck, TimesAttributesAndContentsComeFromTheOpenedFile)
{
    for (Caller who : {Caller::Administrator, Caller::User})
    {
        SCOPED_TRACE(static_cast<int>(who));
        TempFolder folder("backuphandle");
        const CString first = folder / "Data";
        const CString second = folder / "Other";
        ASSERT_TRUE(MakeFolder(first) && MakeFolder(second));
        const CString source = first + "\\f.txt";
        ASSERT_TRUE(WriteTextFile(source, "the first file"));
        ASSERT_TRUE(WriteTextFile(second + "\\f.txt", "the other file, longer than the first"));
        // Times of their own, far apart, and the first file hidden.
        const auto setTimes = [](const char* path, WORD year)
        {
            SYSTEMTIME time = {year, 3, 0, 7, 12, 30, 15, 250};
            FILETIME stamp;
            HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            const bool set = file != INVALID_HANDLE_VALUE && SystemTimeToFileTime(&time, &stamp) &&
                             SetFileTime(file, &stamp, &stamp, &stamp);
            CloseHandle(file);
            return set;
        };
        ASSERT_TRUE(setTimes(source, 2001));
        ASSERT_TRUE(setTimes(second + "\\f.txt", 2019));
        ASSERT_TRUE(SetFileAttributesA(source, FILE_ATTRIBUTE_HIDDEN));
        const ULONGLONG firstWritten = LastWrite(source);

        const CString root = folder / "Files\\";
        CFakeClient client;
        client.who = who;
        bool swapped = false;
        g_afterOpen = [&]
        { swapped = MoveFileA(first, folder / "Gone") && MoveFileA(second, first); };
        SetSourceOpener(OpenThenRunOnce);
        const uint32_t result = Serve(*Request(BACKUP_STORE, source, root), client);
        SetSourceOpener(nullptr);
        ASSERT_TRUE(swapped) << "the path now names the other file";
        EXPECT_STREQ(ReadTextFile(source), "the other file, longer than the first");
        const CString stored = StoredCopyPath(root, source);
        EXPECT_EQ(result, 0u);
        EXPECT_STREQ(ReadTextFile(stored), "the first file");
        EXPECT_EQ(LastWrite(stored), firstWritten);
        EXPECT_TRUE(GetFileAttributesA(stored) & FILE_ATTRIBUTE_HIDDEN);
    }
}

TEST(BackupReadCheck, AFileOpenedOnTheNetworkIsToldByItsFinalPath)
{
    SetDriveTypeProbe(MappedDriveM);
    for (const char* remote :
         {"\\\\?\\UNC\\srv\\share\\f.txt", "\\\\?\\unc\\srv\\s\\f", "\\\\?\\M:\\f.txt",
          "\\Device\\Mup\\srv\\share\\f.txt", "\\\\srv\\share\\f.txt"})
        EXPECT_TRUE(IsNetworkFinalPath(remote)) << remote;
    for (const char* local : {"\\\\?\\C:\\f.txt", "\\Device\\HarddiskVolume2\\f.txt", "C:\\f.txt"})
        EXPECT_FALSE(IsNetworkFinalPath(local)) << local;
    SetDriveTypeProbe(nullptr);

    // A file on C: is where its path says.
    TempFolder folder("backupfinal");
    const CString file = folder / "f.txt";
    ASSERT_TRUE(WriteTextFile(file, "x"));
    CTransferSource opened;
    ASSERT_TRUE(opened.Open(file));
    CString path;
    ASSERT_TRUE(ReadFinalPath(opened.GetHandle(), path));
    EXPECT_EQ(CString("\\\\?\\") + file, path);
    EXPECT_FALSE(IsNetworkFinalPath(path));
}

// A drive the client mapped is his logon session's: paths used as the client
// are judged as the client, once for his connection (client object), whose
// caller is one for its life, and anew for the next.
TEST(BackupReadCheck, DriveLettersOfPathsUsedAsTheClientAreHis)
{
    TempFolder folder("backupdrives");
    const CString source = folder / "a.txt";
    ASSERT_TRUE(WriteTextFile(source, "local"));
    const CString root = folder / "Files\\";
    CFakeClient client;
    ASSERT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 0u);
    const CString stored = StoredCopyPath(root, source);

    g_actedAs = &client;
    g_askedAsClient = 0;
    SetDriveTypeProbe(MappedForTheClient);
    // The service sees no M: at all, and keeps that answer for its own paths.
    EXPECT_TRUE(IsServedRequestPath("M:\\a.txt"));
    auto stamp = Request(BACKUP_FILE_STAMP, "M:\\a.txt", "sent");
    EXPECT_EQ(Serve(*stamp, client), 0u);
    EXPECT_STREQ(stamp->text1, "sent");
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, "M:\\Files\\"), client), 1u);
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, stored, "M:\\Back\\"), client), 1u);
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, "M:\\Files\\C\\a.txt", folder / "Back\\"), client),
              1u);
    EXPECT_EQ(g_askedAsClient, 1);

    CFakeClient next;
    g_actedAs = &next;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, "M:\\Files\\"), next), 1u);
    EXPECT_EQ(g_askedAsClient, 2);
    SetDriveTypeProbe(nullptr);
    g_actedAs = nullptr;
}
// A store's one open of its source is the caller's own read, an
// administrator's as a plain user's: acting as him, for reading, sharing
// reading only, with backup semantics, and offering a pipe's server only
// the caller's identification. The descriptor of the file a plain user
// opened is weighed for him as well. A device name is refused before any
// open and before the caller is acted as, and a path that leads to a pipe
// (a link would) is opened and refused unread.
struct OpenSeen
{
    DWORD access, share, flags;
    int count;
    bool asCaller;
    bool writable;
} g_opened = {};
std::string g_pipeName;
bool IsWritableBeside(const char* path)
{
    HANDLE writer = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ::CloseHandle(writer);
    return writer != INVALID_HANDLE_VALUE;
}

HANDLE RecordingOpener(const char* path, DWORD access, DWORD share, DWORD flags)
{
    const bool toPipe = std::strstr(path, "pipe-link") != nullptr;
    const HANDLE file = ::CreateFileA(toPipe ? g_pipeName.c_str() : path, access, share, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    g_opened = {access, share, flags, g_opened.count + 1, IsActingAsClient(),
                !toPipe && IsWritableBeside(path)};
    return file;
}

bool g_writableWhileRead = true;
bool TryWriterWhileRead(HANDLE source)
{
    CString path;
    g_writableWhileRead = !ReadFinalPath(source, path) || IsWritableBeside(path.Mid(4));
    return true;
}

TEST(BackupSources, TheOpenIsTheCallersOwnReadAndDevicesAndPipesAreRefusedUnread)
{
    TempFolder folder("backupopen");
    const CString source = folder / "his.txt";
    ASSERT_TRUE(WriteTextFile(source, "only SYSTEM may read this"));
    ASSERT_TRUE(SetFileDacl(source, "D:P(A;;FA;;;SY)"));
    const CString root = folder / "Files\\";
    SetSourceOpener(RecordingOpener);
    CFakeClient administrator;
    administrator.who = Caller::Administrator;
    g_actedAs = &administrator;
    SetSourceReadCheck(TryWriterWhileRead);
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), administrator), 0u);
    SetSourceReadCheck(nullptr);
    EXPECT_TRUE(g_opened.asCaller);
    EXPECT_FALSE(g_opened.writable);
    EXPECT_FALSE(g_writableWhileRead);
    EXPECT_EQ(g_opened.access, static_cast<DWORD>(GENERIC_READ));
    EXPECT_EQ(g_opened.share, static_cast<DWORD>(FILE_SHARE_READ));
    EXPECT_EQ(g_opened.flags & (FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | 0x30000u),
              static_cast<DWORD>(FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT |
                                 SECURITY_IDENTIFICATION));

    // A plain user reads as himself, and a file granted to SYSTEM alone is
    // refused him (under Wine by its descriptor, as the open itself denies
    // nothing).
    CFakeClient user;
    g_actedAs = &user;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), user), 1u);
    EXPECT_TRUE(g_opened.asCaller);
    EXPECT_EQ(g_opened.access, static_cast<DWORD>(GENERIC_READ));
    EXPECT_EQ(g_opened.share, static_cast<DWORD>(FILE_SHARE_READ));
    EXPECT_EQ(g_opened.flags & (SECURITY_SQOS_PRESENT | 0x30000u),
              static_cast<DWORD>(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));

    for (const char* device :
         {"C:\\bwtest\\dir\\nul.txt", "C:\\bwtest\\AUX.x.y", "c:\\bwtest\\con"})
        EXPECT_TRUE(IsDevicePath(device)) << device;
    for (const char* file : {"C:\\bwtest\\COM1x", "C:\\bwtest\\nul\\x", "C:\\bwtest\\a.txt"})
        EXPECT_FALSE(IsDevicePath(file)) << file;
    g_opened.count = 0;
    const int acted = administrator.impersonations + user.impersonations;
    for (CFakeClient* client : {&administrator, &user})
        for (const char* device : {"COM1", "nul.txt", "AUX.x.y"})
            EXPECT_EQ(Serve(*Request(BACKUP_STORE, folder / device, root), *client), 1u) << device;
    EXPECT_EQ(g_opened.count, 0);
    EXPECT_EQ(administrator.impersonations + user.impersonations, acted)
        << "the caller was acted as for a device";

    g_pipeName = "\\\\.\\pipe\\bwtest-link-" + std::to_string(GetCurrentProcessId());
    CFile pipe;
    pipe.Attach(::CreateNamedPipeA(g_pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                   4096, 0, nullptr));
    ASSERT_TRUE(pipe.IsOpen());
    g_actedAs = &administrator;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, folder / "pipe-link.txt", root), administrator), 1u);
    EXPECT_EQ(g_opened.count, 1);
    EXPECT_TRUE(g_opened.asCaller);
    EXPECT_EQ(administrator.impersonations + user.impersonations, acted + 1);
    // The pipe's server may not act as the service beyond identifying it.
    // Wine hands every pipe server an impersonation token whatever the
    // client asked (the flags above are what it asks): only Windows shows it.
    CAccessToken token;
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
    DWORD size = 0;
    if (!::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") &&
        ::ImpersonateNamedPipeClient(pipe.GetHandle()))
    {
        if (token.OpenThread(TOKEN_QUERY))
            ::GetTokenInformation(token.Get(), TokenImpersonationLevel, &level, sizeof level,
                                  &size);
        ::RevertToSelf();
    }
    EXPECT_LE(level, SecurityIdentification);
    SetSourceOpener(nullptr);
    g_actedAs = nullptr;
}

// Every open of a store's source, as the test's opener sees it: whether it
// runs as the caller or as the service, and with his backup privilege
// (enabled in the thread's token, with backup semantics). g_denyTheCaller
// plays a file his DACL refuses him: the system refuses his open unless the
// privilege lets it past. g_linkTarget, when set, is where the path leads
// now (a link swapped in for its folder). g_readWithPrivilege: a read of the
// source ran with the privilege still enabled.
std::vector<std::string> g_steps;
bool g_denyTheCaller = false;
std::string g_linkTarget;
bool g_readWithPrivilege = false;
HANDLE StepOpener(const char* path, DWORD access, DWORD share, DWORD flags)
{
    const bool asCaller = IsActingAsClient();
    const bool privileged = ThreadHasBackupPrivilege() && (flags & FILE_FLAG_BACKUP_SEMANTICS);
    g_steps.push_back(std::string(asCaller ? "open as the caller" : "open as the service") +
                      (privileged ? " with his backup privilege" : ""));
    if (asCaller && g_denyTheCaller && !privileged)
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileA(g_linkTarget.empty() ? path : g_linkTarget.c_str(), access, share, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

bool NoteReadWithPrivilege(HANDLE)
{
    g_readWithPrivilege = g_readWithPrivilege || ThreadHasBackupPrivilege();
    return true;
}

// A store for a caller of the kind `who`, its steps recorded from the read
// of his token on.
uint32_t ServeRecorded(Caller who, const char* source, const char* root)
{
    CFakeClient client;
    client.who = who;
    client.realToken = true;
    client.atImpersonation = [] { g_steps.push_back("act as the caller"); };
    g_actedAs = &client;
    g_steps.clear();
    const uint32_t result = Serve(*Request(BACKUP_STORE, source, root), client);
    g_actedAs = nullptr;
    return result;
}

// A store's source is always opened with the caller's rights, acting as him,
// never as the service: a caller who could read every file opens it with
// his backup privilege enabled, so a file his DACL refuses him is read all
// the same (and read through that open, the privilege gone again); anyone
// else (an administrator who has not elevated, a holder of the privilege
// who has not enabled it) with his rights alone, and when they do not let
// him read the file the store fails, nothing stored. A backup operator's
// source whose folder was swapped for a link, to a share or to a pipe (an
// object-manager path), is opened as him all the same, never as the
// machine, and refused unread by where it lies or what it is.
TEST(BackupSources, AStoresSourceIsOpenedAsTheCallerWithHisPrivilegeWhenHeReadsEveryFile)
{
    TempFolder folder("backupwhose");
    const CString source = folder / "his.txt";
    ASSERT_TRUE(WriteTextFile(source, "his own file"));
    const CString root = folder / "Files\\";
    const CString stored = StoredCopyPath(root, source);
    using Steps = std::vector<std::string>;
    const Steps asHimself = {"act as the caller", "act as the caller", "open as the caller"};
    const Steps withPrivilege = {"act as the caller", "act as the caller",
                                 "open as the caller with his backup privilege"};
    SetSourceOpener(StepOpener);
    SetSourceReadCheck(NoteReadWithPrivilege);

    for (bool denied : {true, false})
        for (Caller who : {Caller::User, Caller::DenyOnlyAdministrator, Caller::BackupPrivilege})
        {
            SCOPED_TRACE(static_cast<int>(who));
            g_denyTheCaller = denied;
            EXPECT_EQ(ServeRecorded(who, source, root), denied ? 1u : 0u);
            EXPECT_EQ(g_steps, asHimself);
            EXPECT_EQ(::GetFileAttributesA(stored) != INVALID_FILE_ATTRIBUTES, !denied);
            ::DeleteFileA(stored);
        }
    g_denyTheCaller = true;
    for (Caller who :
         {Caller::Administrator, Caller::BackupOperator, Caller::EnabledBackupPrivilege})
    {
        SCOPED_TRACE(static_cast<int>(who));
        EXPECT_EQ(ServeRecorded(who, source, root), 0u);
        EXPECT_EQ(g_steps, withPrivilege);
        EXPECT_STREQ(ReadTextFile(stored), "his own file");
        ASSERT_TRUE(::DeleteFileA(stored));
    }
    EXPECT_FALSE(g_readWithPrivilege);

    const std::string pipe = "\\\\.\\pipe\\bwtest-swapped-" + std::to_string(GetCurrentProcessId());
    CFile server;
    server.Attach(::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                     4096, 0, nullptr));
    ASSERT_TRUE(server.IsOpen());
    for (const std::string& target : {std::string(folder / "share.txt"), pipe})
    {
        ASSERT_TRUE(WriteTextFile(folder / "share.txt", "on the share"));
        g_linkTarget = target;
        SetFinalPathProbe(target == pipe ? nullptr : FinalPathOnAShare);
        EXPECT_EQ(ServeRecorded(Caller::BackupOperator, source, root), 1u) << target;
        EXPECT_EQ(g_steps, withPrivilege);
        EXPECT_EQ(::GetFileAttributesA(stored), INVALID_FILE_ATTRIBUTES);
    }
    SetFinalPathProbe(nullptr);
    g_linkTarget.clear();
    g_denyTheCaller = false;
    SetSourceReadCheck(nullptr);
    SetSourceOpener(nullptr);
}

// A label above the caller that forbids reading up refuses him whatever the
// DACL grants; a label that forbids only writing up does not, and the
// exempt callers may read anyway. Wine keeps no label on a file: the
// descriptor is made here, and the rule is the service's own (Windows'
// access check weighs the label as well).
TEST(BackupReadCheck, AFileLabelledAboveAMediumCallerIsRefused)
{
    const struct
    {
        const char* label;
        Caller who;
        DWORD level;
        bool served;
    } cases[] = {
        {"", Caller::User, SECURITY_MANDATORY_MEDIUM_RID, true},
        {"S:(ML;;NWNR;;;HI)", Caller::User, SECURITY_MANDATORY_MEDIUM_RID, false},
        {"S:(ML;;NWNR;;;HI)", Caller::User, SECURITY_MANDATORY_HIGH_RID, true},
        {"S:(ML;;NW;;;HI)", Caller::User, SECURITY_MANDATORY_MEDIUM_RID, true},
        {"S:(ML;;NWNR;;;SI)", Caller::Administrator, SECURITY_MANDATORY_HIGH_RID, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(static_cast<int>(c.who)));
        CCallerToken caller;
        ASSERT_TRUE(MakeCallerToken(c.who, caller, c.level));
        // Everyone may read it by its DACL.
        CSecurityDescriptor descriptor;
        ASSERT_TRUE(descriptor.FromText((std::string("O:BAG:BAD:(A;;FA;;;WD)") + c.label).c_str()));
        EXPECT_EQ(MayReadByDescriptor(caller, descriptor.Get()), c.served);
    }
    // A caller's own level comes with his token (Wine's: high).
    CCallerToken read;
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    EXPECT_TRUE(read.ReadThread());
    RevertToSelf();
    EXPECT_GE(read.integrityLevel, static_cast<DWORD>(SECURITY_MANDATORY_MEDIUM_RID));
}

// A source whose open or read never ends (an oplock its holder never
// acknowledges, storage that never answers) holds its request only for the
// bound: the open or read is cancelled, the request fails, the earlier
// stored copy stays, and the same thread serves the next request.
TEST(BackupSources, AnOpenOrReadThatNeverEndsFailsWithinTheBoundAndTheNextIsServed)
{
    constexpr DWORD kLimitMs = 500;
    SetSourceIoLimit(kLimitMs);
    CStuckPipe stuck;
    g_stuck = &stuck;
    TempFolder folder("backupbound");
    const CString source = folder / "data.txt";
    ASSERT_TRUE(WriteTextFile(source, "first"));
    const CString root = folder / "Files\\";
    CFakeClient client;
    ASSERT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 0u);
    ASSERT_TRUE(WriteTextFile(source, "second"));
    SetSourceOpener(StuckOpener);

    // One thread, as one instance of the pipe, serves a store whose open
    // never ends, one whose read never ends, then an ordinary one.
    auto instance =
        std::async(std::launch::async,
                   [&]
                   {
                       std::vector<std::pair<uint32_t, ULONGLONG>> served;
                       for (const CString& path : {folder / "stuck.txt", source, source})
                       {
                           SetSourceReadCheck(served.size() == 1 ? StuckRead : nullptr);
                           const ULONGLONG start = ::GetTickCount64();
                           auto request = Request(BACKUP_STORE, path, root);
                           CFakeClient one;
                           ServeBackupRequest(*request, one);
                           served.emplace_back(request->result, ::GetTickCount64() - start);
                       }
                       return served;
                   });
    // Meanwhile other requests come and go without a pause, as other
    // clients' would on the other instances.
    std::atomic<bool> done{false};
    auto others = std::async(std::launch::async,
                             [&]
                             {
                                 while (!done.load())
                                 {
                                     CFakeClient other;
                                     auto stamp = Request(BACKUP_FILE_STAMP, source, "");
                                     ServeBackupRequest(*stamp, other);
                                 }
                             });
    const bool inTime = instance.wait_for(std::chrono::milliseconds(3 * wait_bound::kAnswerMs)) ==
                        std::future_status::ready;
    done = true;
    stuck.LetGo();
    others.get();
    const auto served = instance.get();
    SetSourceOpener(nullptr);
    ASSERT_TRUE(inTime) << "a stuck open or read was never cut off";
    EXPECT_EQ(g_stuckCalls.load(), 2);
    EXPECT_EQ(served[0].first + served[1].first, 2u);
    EXPECT_GE(std::min(served[0].second, served[1].second), kLimitMs);
    EXPECT_EQ(served[2].first, 0u);
    EXPECT_STREQ(ReadTextFile(StoredCopyPath(root, source)), "second");
}

// The moves a budget passes on, and whether it let them.
class CCountingWatch : public ITransferWatch
{
public:
    bool Moved(DWORD bytes) override
    {
        moved += bytes;
        return true;
    }
    ULONGLONG moved = 0;
};

// A budget passes every move on to the watch it was put over (the client's
// notes) while it lasts, and grows with the source's allocation at its
// pace, without overflow for the largest allocation a volume may report.
TEST(RequestBudget, PassesMovesOnAndGrowsWithTheSourcesAllocation)
{
    CCountingWatch notes;
    CTransferWatchScope noting(notes);
    CRequestBudget budget;
    EXPECT_EQ(budget.GetBudgetMs(), static_cast<ULONGLONG>(kRequestBudgetMs));
    budget.AllowFor(kRequestBudgetPace * 90 + kRequestBudgetPace / 2);
    EXPECT_EQ(budget.GetBudgetMs(), kRequestBudgetMs + 90500ull);
    budget.AllowFor(~0ull >> 1);
    EXPECT_GT(budget.GetBudgetMs(), kRequestBudgetMs + 90500ull);
    CTransferWatchScope watching(budget);
    EXPECT_EQ(GetThreadTransferWatch(), &budget);
    EXPECT_TRUE(budget.Moved(16384) && budget.Moved(100));
    EXPECT_EQ(notes.moved, 16484u);
    EXPECT_EQ(budget.GetEnd(), CRequestBudget::End::None);
}

// The first read of a source waits until the request is past the budget the
// test gave it, for sure.
ULONGLONG g_requestStart = 0;
constexpr DWORD kShortBudgetMs = 200;
bool ReadPastTheBudget(HANDLE)
{
    return WaitUntil([] { return ::GetTickCount64() - g_requestStart > 2 * kShortBudgetMs; },
                     wait_bound::kAnswerMs);
}

// A store or restore past its budget fails: the earlier stored copy stays,
// no temporary file is left, a restore writes nothing. The same store is
// served when its source's allocation buys it the time.
TEST(RequestBudget, ARequestPastItsBudgetFailsAndLeavesTheDestinationAsItWas)
{
    SetSourceIoLimit(0);
    TempFolder folder("backupbudget");
    const CString source = folder / "large.bin";
    ASSERT_TRUE(WriteLargeFile(source, 1u << 20, 3));
    const CString root = folder / "Files\\";
    const CString stored = StoredCopyPath(root, source);
    CFakeClient client;
    ASSERT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 0u);
    const std::string first = ReadFileBytes(stored);
    ASSERT_TRUE(WriteLargeFile(source, 1u << 20, 4));

    // The allocation adds nothing worth a millisecond at this pace.
    SetRequestBudget(kShortBudgetMs, 1ull << 50);
    SetSourceReadCheck(ReadPastTheBudget);
    g_requestStart = ::GetTickCount64();
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root, "", 1), client), 1u);
    EXPECT_TRUE(ReadFileBytes(stored) == first);
    EXPECT_EQ(testfiles::List(std::string(StoredCopyPath(root, folder.Path()))).size(), 1u)
        << "a temporary file was left";
    const CString target = folder / "Back\\";
    g_requestStart = ::GetTickCount64();
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, stored, target), client), 1u);
    EXPECT_EQ(::GetFileAttributesA(StoredCopyPath(target, stored)), INVALID_FILE_ATTRIBUTES);

    // A byte of allocation a second: a mebibyte buys days.
    SetRequestBudget(kShortBudgetMs, 1);
    g_requestStart = ::GetTickCount64();
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 0u);
    EXPECT_TRUE(ReadFileBytes(stored) == ReadFileBytes(source));
    SetSourceReadCheck(nullptr);
    SetRequestBudget(kRequestBudgetMs, kRequestBudgetPace);
}

// The stop's cancel ends a store whose read never answers long before the
// read's own bound, and a request that comes after it opens nothing. A
// process of its own (ctest's): the cancel is for good.
TEST(RequestBudget, TheStopsCancelEndsAStalledStoreAndOpensNothingAfter)
{
    SetSourceIoLimit(wait_bound::kTaskMs);
    CStuckPipe stuck;
    g_stuck = &stuck;
    TempFolder folder("backupcancel");
    const CString source = folder / "data.txt";
    ASSERT_TRUE(WriteTextFile(source, "never read"));
    const CString root = folder / "Files\\";
    SetSourceReadCheck(StuckRead);
    auto store = StoreOnAThread(source, root);
    ASSERT_TRUE(WaitUntil([] { return g_stuckCalls.load() == 1; }, wait_bound::kAnswerMs));
    EXPECT_FALSE(Ended(store));
    CancelRequestsUnderWay();
    const bool ended = WaitUntil([&] { return Ended(store); }, wait_bound::kAnswerMs);
    stuck.LetGo();
    ASSERT_TRUE(ended) << "the stalled read was not cut off";
    EXPECT_EQ(store.get(), 1u);
    EXPECT_EQ(::GetFileAttributesA(StoredCopyPath(root, source)), INVALID_FILE_ATTRIBUTES);
    SetSourceReadCheck(nullptr);

    SetSourceOpener(StepOpener);
    g_steps.clear();
    CFakeClient client;
    EXPECT_EQ(Serve(*Request(BACKUP_STORE, source, root), client), 1u);
    EXPECT_EQ(Serve(*Request(BACKUP_RESTORE, source, folder / "Back\\"), client), 1u);
    EXPECT_TRUE(g_steps.empty());
    SetSourceOpener(nullptr);
}
} // namespace
