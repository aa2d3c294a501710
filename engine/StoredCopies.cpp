#include "engine/StoredCopies.h"

#include "engine/DestinationTree.h"
#include "engine/FileSystem.h"
#include "engine/FileTimes.h"
#include "engine/StoredFile.h"
#include "engine/FormKeys.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

void CListedFolders::AddFolder(const char* folder)
{
    m_folders.insert(Key(folder));
}

void CListedFolders::AddEntry(const char* path)
{
    m_entries.push_back(Hash(Key(path)));
}

void CListedFolders::Seal()
{
    std::sort(m_entries.begin(), m_entries.end());
}

bool CListedFolders::ListedWhole(const char* folder) const
{
    return m_folders.count(Key(folder)) != 0;
}

bool CListedFolders::Held(const char* path) const
{
    return std::binary_search(m_entries.begin(), m_entries.end(), Hash(Key(path)));
}

std::string CListedFolders::Key(const char* path)
{
    return static_cast<const char*>(FoldedFormKey(path));
}

uint64_t CListedFolders::Hash(const std::string& key)
{
    // FNV-1a.
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : key)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

namespace
{
std::unique_ptr<CDestinationTree> WalkingTree(const StoredOwners* owners = nullptr)
{
    auto tree = std::make_unique<CDestinationTree>("", nullptr);
    tree->SetMakesMissing(false);
    tree->SetListsLevels(true);
    if (owners != nullptr && !owners->user.empty())
        tree->WeighOwnersFrom(owners->treeRoot, const_cast<BYTE*>(owners->user.data()));
    return tree;
}

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Names fold as the file system folds them, as the record's keys do.
std::string Upper(const char* text)
{
    return static_cast<const char*>(FoldedFormKey(text));
}
} // namespace

CWalkedFolders::CWalkedFolders() = default;
CWalkedFolders::~CWalkedFolders() = default;

bool CWalkedFolders::Add(const char* folder, const CString& copy)
{
    Walked walked{copy, {}, 0};
    if (!GetFileAttributesExA(folder, GetFileExInfoStandard, &walked.record))
        return false;
    for (int i = 0; i < copy.GetLength(); ++i)
        walked.depth += copy[i] == '\\' ? 1 : 0;
    m_folders.push_back(std::move(walked));
    return true;
}

bool CWalkedFolders::SetThroughTree(const Walked& folder)
{
    if (m_tree == nullptr)
        m_tree = WalkingTree();
    CFile writable;
    return m_tree->OpenFolder(folder.copy, &writable) != nullptr &&
           SetHandleTimesAndAttributes(writable.GetHandle(), folder.record);
}

size_t CWalkedFolders::Apply(const std::function<bool()>& mayGoOn)
{
    // The walks list level by level, but a run walks several trees one after
    // the other: only the depth orders them all.
    std::stable_sort(m_folders.begin(), m_folders.end(),
                     [](const Walked& a, const Walked& b) { return a.depth > b.depth; });
    size_t set = 0;
    for (const Walked& folder : m_folders)
    {
        if (!mayGoOn())
            break;
        // Looked at by name, which only reads (a link shows its target's
        // times, which are not the folder's: set, and refused below); the
        // walk by handles, a dozen calls into Wine's server a folder, is
        // paid only where something is to be set, never by a run that
        // changed nothing.
        WIN32_FILE_ATTRIBUTE_DATA present;
        if (!GetFileAttributesExA(folder.copy, GetFileExInfoStandard, &present) ||
            !(present.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const WIN32_FILE_ATTRIBUTE_DATA& wanted = folder.record;
        if (SameTime(present.ftLastWriteTime, wanted.ftLastWriteTime) &&
            SameTime(present.ftCreationTime, wanted.ftCreationTime) &&
            SettableAttributes(present.dwFileAttributes) ==
                SettableAttributes(wanted.dwFileAttributes))
            continue;
        if (IsNetworkLocation(folder.copy) ? ApplyFileTimesAndAttributes(wanted, folder.copy)
                                           : SetThroughTree(folder))
            ++set;
    }
    m_folders.clear();
    m_tree.reset();
    return set;
}

// The thread that lists stored folders ahead of the run's questions, each
// through its parent's held handle (a tree of its own), breadth first.
class CStoredCopies::CReadAhead
{
public:
    explicit CReadAhead(const StoredOwners& owners) : m_owners(owners) {}
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;
    ~CReadAhead() { Stop(); }

    // Queues the subfolders of a listing, no links among them, starting the
    // thread with the first.
    void QueueSubfolders(const std::vector<WalkEntry>& entries)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const WalkEntry& entry : entries)
            QueueLocked(entry);
        if (!m_thread.joinable() && !m_queue.empty() && !m_ended)
        {
            try
            {
                m_thread = std::thread([this] { Read(); });
            }
            catch (...)
            {
                // No thread to be had: each folder is listed when asked.
                EndLocked();
            }
        }
        m_changed.notify_all();
    }

    // The listing of a folder queued (its key, Upper), waited for while it
    // is read. False when the folder was never queued or the reading ended
    // before it.
    bool Take(const std::string& key, Listed& listed)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;)
        {
            const auto ready = m_ready.find(key);
            if (ready != m_ready.end())
            {
                listed = std::move(ready->second);
                m_readyEntries -= listed.entries.size();
                m_ready.erase(ready);
                return true;
            }
            if (m_queued.count(key) == 0)
                return false;
            m_changed.wait(hold);
        }
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            EndLocked();
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Once stopped: the listings never asked for, by their keys.
    std::unordered_map<std::string, Listed> TakeUnasked()
    {
        std::unordered_map<std::string, Listed> unasked;
        unasked.swap(m_ready);
        m_readyEntries = 0;
        return unasked;
    }

private:
    void QueueLocked(const WalkEntry& entry)
    {
        if (m_ended || !entry.IsFolder() || entry.IsLink())
            return;
        std::string key = Upper(entry.path);
        if (m_ready.count(key) != 0 || !m_queued.insert(key).second)
            return;
        m_queue.emplace_back(std::move(key), entry.path);
    }

    // Nothing more is read (a listing under way is finished and kept); the
    // questions waiting list their folders themselves.
    void EndLocked()
    {
        m_ended = true;
        m_queue.clear();
        m_queued.clear();
    }

    void Read()
    {
        try
        {
            const std::unique_ptr<CDestinationTree> tree = WalkingTree(&m_owners);
            const std::atomic<LONG> running{1};
            for (;;)
            {
                std::pair<std::string, CString> next;
                {
                    std::unique_lock<std::mutex> hold(m_lock);
                    m_changed.wait(hold, [this] { return m_ended || !m_queue.empty(); });
                    if (m_ended)
                        return;
                    next = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                Listed listed;
                ListHeldFolder(*tree, next.second, running, listed.entries, &listed.result);
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_queued.erase(next.first);
                    m_readyEntries += listed.entries.size();
                    for (const WalkEntry& entry : listed.entries)
                        QueueLocked(entry);
                    m_ready.emplace(std::move(next.first), std::move(listed));
                    if (m_readyEntries > kReadAheadEntries)
                        EndLocked();
                }
                m_changed.notify_all();
            }
        }
        catch (...)
        {
            // Nothing may leave the thread: the questions list for themselves.
            std::lock_guard<std::mutex> hold(m_lock);
            EndLocked();
        }
        m_changed.notify_all();
    }

    const StoredOwners m_owners;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<std::string, CString>> m_queue; // key and path, to be read
    std::unordered_set<std::string> m_queued;              // queued or being read
    std::unordered_map<std::string, Listed> m_ready;       // read, not asked yet
    size_t m_readyEntries = 0;
    bool m_ended = false;
    std::thread m_thread;
};

CStoredCopies::CStoredCopies() = default;
CStoredCopies::~CStoredCopies() = default;

void CStoredCopies::WeighOwnersBelow(const char* treeRoot)
{
    m_owners.treeRoot = treeRoot;
    if (!ReadProcessUser(m_owners.user))
        m_owners.user.clear();
}

void CStoredCopies::LetGo()
{
    if (m_ahead != nullptr)
    {
        // A folder no question asked (one without files, or whose source is
        // gone) serves the clean-up as it was read; one that held a link is
        // left to the clean-up's own listing, which names it.
        m_ahead->Stop();
        for (auto& unasked : m_ahead->TakeUnasked())
            if (unasked.second.result.links.empty())
                Keep(unasked.first, unasked.second);
        m_ahead.reset();
    }
    m_tree.reset();
    m_folder.clear();
    m_names.clear();
}

void CStoredCopies::ListAsked(const std::string& key, Listed& listed)
{
    const std::atomic<LONG> running{1};
    if (m_byName)
    {
        ListEntries((m_folder + "*.*").c_str(), running, listed.entries, &listed.result);
        return;
    }
    if (m_ahead != nullptr && m_ahead->Take(key, listed))
        return;
    if (m_tree == nullptr)
        m_tree = WalkingTree(&m_owners);
    ListHeldFolder(*m_tree, m_folder.c_str(), running, listed.entries, &listed.result);
    if (m_ahead == nullptr)
        m_ahead = std::make_unique<CReadAhead>(m_owners);
    m_ahead->QueueSubfolders(listed.entries);
}

void CStoredCopies::Keep(const std::string& key, Listed& listed)
{
    if (listed.result.HoldsEverything() && m_keptEntries + listed.entries.size() <= kKeptEntries &&
        m_listings.find(key) == m_listings.end())
    {
        m_keptEntries += listed.entries.size();
        m_listings.emplace(key, std::move(listed.entries));
    }
}

bool CStoredCopies::Exists(const char* storedPath, FILETIME* lastWrite)
{
    const char* slash = std::strrchr(storedPath, '\\');
    if (slash == nullptr)
        return false;
    const size_t folderLength = static_cast<size_t>(slash - storedPath + 1);
    if (m_folder.size() != folderLength || m_folder.compare(0, folderLength, storedPath, folderLength) != 0)
    {
        m_folder.assign(storedPath, folderLength);
        m_names.clear();
        m_byName = IsNetworkLocation(m_folder.c_str());
        const std::string key = Upper(m_folder.c_str());
        Listed listed;
        ListAsked(key, listed);
        const ListingResult& listing = listed.result;
        std::vector<WalkEntry>& entries = listed.entries;
        m_links.insert(m_links.end(), listing.links.begin(), listing.links.end());
        for (const WalkEntry& entry : entries)
        {
            // The name as listed: a folder read ahead is spelled as on disk,
            // which may differ in case from the path asked.
            const CString path = entry.ItemPath();
            const char* name = std::strrchr(path, '\\');
            m_names.emplace(Upper(name != nullptr ? name + 1 : static_cast<const char*>(path)),
                            entry.lastWrite);
        }
        Keep(key, listed);
    }
    const auto found = m_names.find(Upper(slash + 1));
    if (found != m_names.end())
    {
        if (lastWrite != nullptr)
            *lastWrite = found->second;
        return true;
    }
    // On the network a name the listing did not hold is the share's to
    // answer.
    FILETIME read = {};
    if (!m_byName || !ReadLastWriteTime(storedPath, read))
        return false;
    if (lastWrite != nullptr)
        *lastWrite = read;
    return true;
}

std::vector<CString> CStoredCopies::TakeLinks()
{
    std::vector<CString> links;
    links.swap(m_links);
    return links;
}

const std::vector<WalkEntry>* CStoredCopies::Listing(const char* pattern) const
{
    const char* slash = std::strrchr(pattern, '\\');
    if (slash == nullptr || std::strcmp(slash + 1, "*.*") != 0)
        return nullptr;
    const auto found =
        m_listings.find(Upper(std::string(pattern, static_cast<size_t>(slash - pattern + 1)).c_str()));
    return found != m_listings.end() ? &found->second : nullptr;
}
