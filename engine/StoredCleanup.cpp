#include "engine/StoredCleanup.h"

#include "engine/FileSystem.h"
#include "engine/FileWalk.h"
#include "engine/RunContext.h"
#include "engine/RunGate.h"
#include "engine/StoredCopies.h"
#include "engine/StoredTree.h"

#include <vector>

namespace
{
const char* const kUnreachableKeptLine =
    "Stored copies kept: %s cannot be reached, so its files are not taken for deleted.\r\n\r\n";

// Whether each source root answered, asked once per root and run.
class RootAnswers
{
public:
    explicit RootAnswers(CRunContext& context) : m_context(context) {}

    bool Answers(const CString& root)
    {
        for (const Answer& answer : m_answers)
            if (answer.root.CompareNoCase(root) == 0)
                return answer.reachable;
        const bool reachable = GetFileAttributesA(root) != INVALID_FILE_ATTRIBUTES;
        m_answers.push_back({root, reachable});
        if (!reachable)
        {
            CString line;
            line.Format(kUnreachableKeptLine, (const char*)root);
            m_context.WriteLog(line);
        }
        return reachable;
    }

private:
    struct Answer
    {
        CString root;
        bool reachable;
    };
    CRunContext& m_context;
    std::vector<Answer> m_answers;
};

// Only a source the file system says is not there is gone.
bool SourceIsGone(const CString& source)
{
    if (GetFileAttributesA(source) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void DeleteStoredItem(const WalkEntry& entry, const CString& item)
{
    if (entry.IsFolder())
    {
        ShellDeletePath(item, TRUE);
        return;
    }
    SetFileAttributesA(item, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(item);
}
} // namespace

int PruneOrphanedCopies(CRunContext& context, CBackupGate& gate, const char* cleanupRoot,
                        const CListedPaths* listed, const CStoredCopies* copies)
{
    if (!gate.GoOn())
        return gate.Stopped() ? 0 : 1;
    // A drive without its disk must answer "not ready", not bring up a box.
    QuietErrorMode quiet;
    CString tree = CString(cleanupRoot) + "Files\\";
    CString pattern = tree;
    if (IsFolderOrMissing(tree))
    {
        if (pattern[pattern.GetLength() - 1] != '\\')
            pattern += '\\';
        pattern += "*.*";
    }
    RootAnswers roots(context);

    WalkBreadthFirst(
        pattern, context.engineBusy, [&gate] { return gate.GoOn(); },
        [&context](size_t count) { context.SetProgressRange(static_cast<int>(count)); },
        [&](size_t index, const WalkEntry& entry)
        {
            context.SetProgressPosition(static_cast<int>(index));
            const CString item = entry.ItemPath();
            context.ShowCurrentFile(item);
            CString source;
            if (!MapStoredPathToSource(item.Mid(tree.GetLength()), source))
                return true;
            const CString root = SourceRootOf(source);
            if (root.IsEmpty() || !roots.Answers(root))
                return false;
            if ((!listed || !listed->Contains(source)) && SourceIsGone(source))
            {
                DeleteStoredItem(entry, item);
                return false;
            }
            return true;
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
    context.SetProgressPosition(0);
    return gate.Stopped() ? 0 : 1;
}
