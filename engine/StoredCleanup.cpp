#include "engine/StoredCleanup.h"

#include "engine/FileSystem.h"
#include "engine/FileWalk.h"
#include "engine/RunContext.h"
#include "engine/RunGate.h"
#include "engine/StoredCopies.h"
#include "engine/StoredForms.h"
#include "engine/StoredTree.h"

const char* const kDeletedCopyLine = "Stored copy deleted, %s is gone: %s\r\n\r\n";
const char* const kDeletedCountLine =
    "Stored copies deleted under %s: %d, the first %d named above.\r\n\r\n";

namespace
{
bool DeleteStoredItem(const WalkEntry& entry, const CString& item)
{
    if (entry.IsFolder())
        return ShellDeletePath(item, TRUE) != FALSE;
    SetFileAttributesA(item, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(item) != FALSE;
}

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
               const CListedFolders& listed, const CStoredCopies* copies, CStoredForms* record)
{
    int deleted = 0;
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
            if (!DeleteStoredItem(entry, item))
                return false;
            ForgetCopy(context, record, treeRoot, item);
            if (++deleted <= kNamedDeletions)
            {
                CString line;
                line.Format(kDeletedCopyLine, static_cast<const char*>(source),
                            static_cast<const char*>(item));
                context.WriteLog(line);
            }
            return false;
        },
        [&context, copies](const char* folderPattern, std::vector<WalkEntry>& entries)
        {
            // A folder the run's decisions listed is taken as they found it.
            const std::vector<WalkEntry>* kept =
                copies != nullptr ? copies->Listing(folderPattern) : nullptr;
            if (kept != nullptr)
                entries.insert(entries.end(), kept->begin(), kept->end());
            else
                ListEntries(folderPattern, context.engineBusy, entries);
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
                        const CStoredCopies* copies, CStoredForms* record)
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
                       listed, copies, record))
            break;
    }
    context.SetProgressPosition(0);
    return gate.Stopped() ? 0 : 1;
}
