#include "engine/StoredCopies.h"

#include "engine/DestinationTree.h"
#include "engine/FileSystem.h"
#include "engine/FileTimes.h"
#include "engine/StoredFile.h"
#include "engine/StoredForms.h"

#include <algorithm>
#include <atomic>
#include <cstring>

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
std::unique_ptr<CDestinationTree> WalkingTree()
{
    auto tree = std::make_unique<CDestinationTree>("", nullptr);
    tree->SetMakesMissing(false);
    tree->SetListsLevels(true);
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

CStoredCopies::CStoredCopies() = default;
CStoredCopies::~CStoredCopies() = default;

void CStoredCopies::LetGo()
{
    m_tree.reset();
    m_folder.clear();
    m_names.clear();
    m_ahead.clear();
    m_aheadEntries = 0;
}

void CStoredCopies::ListAsked(Listed& listed)
{
    const std::atomic<LONG> running{1};
    if (m_byName)
    {
        ListEntries((m_folder + "*.*").c_str(), running, listed.entries, &listed.result);
        return;
    }
    if (m_tree == nullptr)
        m_tree = WalkingTree();
    ListHeldFolder(*m_tree, m_folder.c_str(), running, listed.entries, &listed.result);
    for (const WalkEntry& entry : listed.entries)
    {
        if (!entry.IsFolder() || entry.IsLink() ||
            m_keptEntries + m_aheadEntries + listed.entries.size() >= kKeptEntries)
            continue;
        const std::string key = Upper(entry.path);
        if (m_ahead.count(key) != 0)
            continue;
        Listed ahead;
        ListHeldFolder(*m_tree, entry.path, running, ahead.entries, &ahead.result);
        m_aheadEntries += ahead.entries.size();
        m_ahead.emplace(key, std::move(ahead));
    }
}

bool CStoredCopies::Exists(const char* storedPath)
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
        Listed listed;
        const auto ahead = m_ahead.find(Upper(m_folder.c_str()));
        if (ahead != m_ahead.end())
        {
            listed = std::move(ahead->second);
            m_ahead.erase(ahead);
            m_aheadEntries -= listed.entries.size();
        }
        else
        {
            ListAsked(listed);
        }
        const ListingResult& listing = listed.result;
        std::vector<WalkEntry>& entries = listed.entries;
        m_links.insert(m_links.end(), listing.links.begin(), listing.links.end());
        for (const WalkEntry& entry : entries)
        {
            // The name as listed: a folder read ahead is spelled as on disk,
            // which may differ in case from the path asked.
            const CString path = entry.ItemPath();
            const char* name = std::strrchr(path, '\\');
            m_names.insert(Upper(name != nullptr ? name + 1 : static_cast<const char*>(path)));
        }
        if (listing.HoldsEverything() && m_keptEntries + entries.size() <= kKeptEntries &&
            m_listings.find(m_folder) == m_listings.end())
        {
            m_keptEntries += entries.size();
            m_listings.emplace(m_folder, std::move(entries));
        }
    }
    return m_names.count(Upper(slash + 1)) != 0 || (m_byName && FileExists(storedPath));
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
    const auto found = m_listings.find(std::string(pattern, static_cast<size_t>(slash - pattern + 1)));
    return found != m_listings.end() ? &found->second : nullptr;
}
