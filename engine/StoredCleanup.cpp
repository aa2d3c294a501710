#include "engine/StoredCleanup.h"

#include "engine/DestinationTree.h"
#include "engine/FileSystem.h"
#include "engine/FileWalk.h"
#include "engine/RunContext.h"
#include "engine/RunGate.h"
#include "engine/StoredCopies.h"
#include "engine/StoredForms.h"
#include "engine/StoredTree.h"
#include "engine/TransferEnds.h"

#include <cstring>

const char* const kDeletedCopyLine = "Stored copy deleted, %s is gone: %s\r\n\r\n";
const char* const kCopyBehindLinkLine = "Stored copies kept, a link is not followed: %s\r\n\r\n";
const char* const kDeletedCountLine =
    "Stored copies deleted under %s: %d, the first %d named above.\r\n\r\n";

namespace
{
// The deletions of one clean-up. On a drive they go through a tree walked
// from the drive's root (engine/DestinationTree.h) that makes nothing: each
// entry is deleted relative to its held folder, opened as itself, and a
// link anywhere on the way, or in a folder to delete, is logged and never
// followed; nothing is deleted through one. A destination on the network is
// the user's own share, reached with his logon: deleted by name there.
class CCopyDeleter
{
public:
    CCopyDeleter(CRunContext& context, const char* treeRoot)
        : m_context(context), m_byName(IsNetworkLocation(treeRoot)), m_tree("", nullptr)
    {
        m_tree.SetMakesMissing(false);
        m_tree.SetListsLevels(true);
    }

    // Deletes a listed stored file, or folder with everything in it.
    bool Delete(const WalkEntry& entry)
    {
        const CString item = entry.ItemPath();
        if (m_byName)
        {
            if (entry.IsFolder())
                return ShellDeletePath(item, TRUE) != FALSE;
            ::SetFileAttributesA(item, FILE_ATTRIBUTE_NORMAL);
            return ::DeleteFileA(item) != FALSE;
        }
        return entry.IsFolder() ? DeleteFolder(item, entry.fileId)
                                : DeleteIn(FolderPartOf(item), item, false, entry.fileId);
    }

    // Lists a stored folder (its path ends with a backslash) through the
    // tree; the links it holds are logged and left.
    void List(const char* folder, std::vector<WalkEntry>& entries)
    {
        if (m_byName)
        {
            ListEntries(CString(folder) + "*.*", m_context.engineBusy, entries);
            return;
        }
        ListingResult listing;
        ListHeldFolder(m_tree, folder, m_context.engineBusy, entries, &listing);
        for (const CString& link : listing.links)
            LogLink(link);
    }

private:
    // Deletes one entry of a folder, walked to through the tree.
    bool DeleteIn(const CString& folder, const CString& item, bool directory, LONGLONG fileId)
    {
        const HANDLE held = m_tree.OpenFolder(folder);
        if (held == nullptr)
        {
            if (m_tree.LastRefusal() == CDestinationTree::Refusal::Link)
                LogLink(folder);
            return false;
        }
        const CString name = item.Mid(FolderPartOf(item).GetLength());
        if (CDestinationTree::DeleteEntry(held, name, directory, fileId))
            return true;
        if (::GetLastError() == ERROR_CANT_ACCESS_FILE)
            LogLink(item);
        return false;
    }

    // A folder with everything in it, deepest first; a link inside keeps
    // it (and the folders above the link).
    bool DeleteFolder(const CString& folder, LONGLONG fileId)
    {
        std::vector<WalkEntry> entries;
        ListingResult listing;
        ListHeldFolder(m_tree, folder + "\\", m_context.engineBusy, entries, &listing);
        for (const CString& link : listing.links)
            LogLink(link);
        bool emptied = listing.end == ListingResult::Whole && listing.links.empty() &&
                       listing.unnamed.empty();
        for (const WalkEntry& entry : entries)
        {
            const CString item = entry.ItemPath();
            if (!(entry.IsFolder() ? DeleteFolder(item, entry.fileId)
                                   : DeleteIn(folder + "\\", item, false, entry.fileId)))
                emptied = false;
        }
        // Walking to its parent lets go of the folder itself.
        return emptied && DeleteIn(FolderPartOf(folder), folder, true, fileId);
    }

    void LogLink(const CString& path)
    {
        CString line;
        line.Format(kCopyBehindLinkLine, static_cast<const char*>(path));
        m_context.WriteLog(line);
    }

    CRunContext& m_context;
    const bool m_byName;
    CDestinationTree m_tree;
};

// Whether an earlier item of the list names the same folder.
bool NamedBefore(const std::vector<CString>& folders, size_t index)
{
    for (size_t other = 0; other < index; ++other)
        if (folders[other].CompareNoCase(folders[index]) == 0)
            return true;
    return false;
}

// The record forgets a deleted copy: its key is "Files\" and its path
// below the tree root.
void ForgetCopy(CRunContext& context, CStoredForms* record, const char* treeRoot,
                const CString& item)
{
    if (record == nullptr || !record->IsOpen())
        return;
    const int rootLength = static_cast<int>(strlen(treeRoot));
    try
    {
        record->Forget(CString("Files\\") + item.Mid(rootLength));
    }
    catch (const CSqlException& e)
    {
        context.WriteDebugLog(e);
    }
}

// The clean-up of one item's stored tree; false when the gate ended it.
bool PruneItem(CRunContext& context, CBackupGate& gate, const char* treeRoot,
               const CString& sourceFolder, const CString& storedFolder,
               const CListedFolders& listed, const CStoredCopies* copies, CStoredForms* record,
               const std::function<void()>* forgotten)
{
    int deleted = 0;
    CCopyDeleter deleter(context, treeRoot);
    const bool walked = WalkBreadthFirst(
        storedFolder + "*.*", context.engineBusy, [&gate] { return gate.GoOn(); },
        [&context](size_t count) { context.SetProgressRange(static_cast<int>(count)); },
        [&](size_t index, const WalkEntry& entry)
        {
            context.SetProgressPosition(static_cast<int>(index));
            const CString item = entry.ItemPath();
            context.ShowCurrentFile(item);
            // Every entry met lies in a stored folder whose source folder
            // this run listed whole: the walk goes down into no other.
            const CString source = sourceFolder + item.Mid(storedFolder.GetLength());
            if (listed.Held(source))
                return entry.IsFolder() && listed.ListedWhole(source + "\\");
            if (!deleter.Delete(entry))
                return false;
            ForgetCopy(context, record, treeRoot, item);
            if (forgotten != nullptr)
                (*forgotten)();
            if (++deleted <= kNamedDeletions)
            {
                CString line;
                line.Format(kDeletedCopyLine, static_cast<const char*>(source),
                            static_cast<const char*>(item));
                context.WriteLog(line);
            }
            return false;
        },
        [&deleter, copies](const char* folderPattern, std::vector<WalkEntry>& entries)
        {
            // A folder the run's decisions listed is taken as they found it
            // (its names: every deletion walks the tree anew).
            const std::vector<WalkEntry>* kept =
                copies != nullptr ? copies->Listing(folderPattern) : nullptr;
            if (kept != nullptr)
                entries.insert(entries.end(), kept->begin(), kept->end());
            else
                deleter.List(CString(folderPattern, static_cast<int>(strlen(folderPattern)) - 3),
                             entries);
        });
    if (deleted > kNamedDeletions)
    {
        CString line;
        line.Format(kDeletedCountLine, static_cast<const char*>(sourceFolder), deleted,
                    kNamedDeletions);
        context.WriteLog(line);
    }
    return walked;
}
} // namespace

CString SourceFolderOf(const char* item)
{
    CString folder(item);
    while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == '\\')
        folder.Truncate(folder.GetLength() - 1);
    folder += '\\';
    return folder;
}

int PruneOrphanedCopies(CRunContext& context, CBackupGate& gate, const char* treeRoot,
                        const std::vector<CString>& sources, const CListedFolders& listed,
                        const CStoredCopies* copies, CStoredForms* record,
                        const std::function<void()>* forgotten)
{
    if (!gate.GoOn())
        return gate.Stopped() ? 0 : 1;
    // A drive without its disk must answer "not ready", not bring up a box.
    QuietErrorMode quiet;
    std::vector<CString> folders;
    for (const CString& source : sources)
        folders.push_back(SourceFolderOf(source));
    for (size_t i = 0; i < folders.size(); ++i)
    {
        // An item that is a file, or a folder this run did not list whole,
        // has nothing to clean. An item inside another one is walked again
        // on its own (the way to it through the other may lead through a
        // folder not listed whole): what the other's walk deleted is gone,
        // and a deletion that finds nothing is not logged.
        if (!listed.ListedWhole(folders[i]) || NamedBefore(folders, i))
            continue;
        if (!PruneItem(context, gate, treeRoot, folders[i], StoredCopyPath(treeRoot, folders[i]),
                       listed, copies, record, forgotten))
            break;
    }
    context.SetProgressPosition(0);
    return gate.Stopped() ? 0 : 1;
}
