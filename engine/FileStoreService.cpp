/*
 * Implements the two stamp-and-store services. The pipe service passes each request to the pipe
 * senders. On its first unanswered request that the stop event did not end, it sets a flag and an
 * event: later calls then fail without sending, and waits on other threads end. The direct service
 * stamps from the file's own record and stores in this process. For a drive tree it borrows a
 * CDestinationTree from a pool guarded by a lock, holds it in a scope during the transfer, and
 * returns it; LetGo empties the pool.
 */
#include "engine/FileStoreService.h"

#include "engine/FileStamp.h"
#include "engine/FileSystem.h"
#include "engine/PipeClient.h"
#include "engine/StoredFile.h"
#include "engine/StoredTree.h"

CPipeFileService::CPipeFileService(HANDLE stopEvent) : m_stopEvent(stopEvent)
{
    // Without the event a give-up still stops new requests; only those under
    // way on other threads then wait out their own limits.
    m_givenUpEvent.Attach(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

void CPipeFileService::Answered(int result)
{
    // A signalled stop, tested without waiting, makes a missing answer the stop's doing, so the
    // service is not given up.
    if (result != kPipeNoAnswer ||
        (m_stopEvent != nullptr && ::WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0))
        return;
    m_givenUp.store(true);
    if (m_givenUpEvent.GetHandle() != nullptr)
        ::SetEvent(m_givenUpEvent.GetHandle());
}

bool CPipeFileService::GetFileStamp(const char* path, CString& stamp)
{
    // Once given up, no request is sent and the caller sees a failed stamp at once.
    if (m_givenUp.load())
        return false;
    const int result = PipeGetFileStamp(path, stamp, m_stopEvent, m_givenUpEvent.GetHandle());
    Answered(result);
    // Only 1 counts as a stamp; no answer and every other result are failures.
    return result == 1;
}

bool CPipeFileService::StoreFile(const char* source, const char* treeRoot, int compress,
                                 int encrypt, const char* password, StoredContent& content)
{
    if (m_givenUp.load())
        return false;
    const int result = PipeStoreFile(source, treeRoot, compress, encrypt, password, m_stopEvent,
                                     m_givenUpEvent.GetHandle(), &content.check, &content.known);
    Answered(result);
    // No reply says nothing of the copy: the service may have put it in
    // place before it ended or the exchange broke.
    content.maybePlaced = result == kPipeNoAnswer;
    return result == kPipeDone;
}

CDirectFileService::CDirectFileService()
{
    // An unreadable SID leaves m_user empty, and StoreFile then refuses every store into a drive
    // tree.
    if (!ReadProcessUser(m_user))
        m_user.clear();
}

CDirectFileService::~CDirectFileService() = default;

std::unique_ptr<CDestinationTree> CDirectFileService::TakeTree(const CString& root)
{
    PSID user = m_user.data();
    ::AcquireSRWLockExclusive(&m_treesLock);
    // A matching tree is removed from the free list, so no other thread can use it until GiveTree
    // puts it back.
    for (auto it = m_trees.begin(); it != m_trees.end(); ++it)
        if ((*it)->Serves(root, user))
        {
            std::unique_ptr<CDestinationTree> tree = std::move(*it);
            m_trees.erase(it);
            ::ReleaseSRWLockExclusive(&m_treesLock);
            return tree;
        }
    ::ReleaseSRWLockExclusive(&m_treesLock);
    // The new tree is built after the lock is released, so other threads can take or return trees
    // meanwhile.
    return std::make_unique<CDestinationTree>(root, user);
}

void CDirectFileService::GiveTree(std::unique_ptr<CDestinationTree> tree)
{
    ::AcquireSRWLockExclusive(&m_treesLock);
    m_trees.push_back(std::move(tree));
    ::ReleaseSRWLockExclusive(&m_treesLock);
}

void CDirectFileService::LetGo()
{
    // The trees are swapped out under the lock and destroyed when the local vector goes out of
    // scope, after the lock is released.
    std::vector<std::unique_ptr<CDestinationTree>> trees;
    ::AcquireSRWLockExclusive(&m_treesLock);
    trees.swap(m_trees);
    ::ReleaseSRWLockExclusive(&m_treesLock);
}

bool CDirectFileService::GetFileStamp(const char* path, CString& stamp)
{
    return MakeFileStamp(path, stamp);
}

bool CDirectFileService::StoreFile(const char* source, const char* treeRoot, int compress,
                                   int encrypt, const char* password, StoredContent& content)
{
    // A source that has vanished is a failed store, as in the service, never
    // a folder of its name.
    CTransferSource opened;
    if (!opened.Open(source))
        return false;
    const CString destination = StoredCopyPath(treeRoot, source);
    TransferCheck check;
    bool stored = false;
    if (IsNetworkLocation(treeRoot))
        stored = TransferFromSource(opened, destination, compress, encrypt, password,
                                    kTransferStore, nullptr, &check);
    else
    {
        // Without the user's SID nothing could be protected for him.
        if (m_user.empty())
            return false;
        std::unique_ptr<CDestinationTree> tree = TakeTree(treeRoot);
        {
            // The scope closes before GiveTree, so a returned tree is never still in a transfer.
            CDestinationScope scope(*tree);
            stored = TransferFromSource(opened, destination, compress, encrypt, password,
                                        kTransferStore, nullptr, &check);
        }
        GiveTree(std::move(tree));
    }
    if (!stored)
        return false;
    // Without a computed check, `content` keeps the caller's values.
    if (check.computed)
    {
        content.check = check.content;
        content.known = true;
    }
    return true;
}
