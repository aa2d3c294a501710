/*
 * Decides whether a folder met by the walk, or an item of the profile, is one of the backup's own
 * folders or lies inside one. A path is first compared by spelling (IsSameOrInside) and only then
 * by its volume and file id. Each own folder's identity is read on first need and kept in its Own
 * entry, so a folder that was missing earlier is tried again later.
 */
#include "engine/OwnFolders.h"

#include "engine/FileSystem.h"
#include "engine/StoredTree.h"

#include <cstring>

namespace
{
// The text after the last backslash.
const char* LastPart(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}
} // namespace

COwnFolders::COwnFolders(const std::vector<CString>& folders)
{
    for (const CString& folder : folders)
        m_folders.push_back(Own{folder, CString(LastPart(folder)), FileIdentity()});
}

bool COwnFolders::IsOwnFolder(const char* folder)
{
    const char* name = LastPart(folder);
    bool named = false;
    for (const Own& own : m_folders)
    {
        if (IsSameOrInside(folder, own.path))
            return true;
        // Name matches are collected over every own folder, but the identity is asked only once no
        // spelling matched.
        named = named || own.name.CompareNoCase(name) == 0;
    }
    return named && IsOwnByIdentity(folder);
}

bool COwnFolders::HoldsItem(const char* item)
{
    for (const Own& own : m_folders)
        if (IsSameOrInside(item, own.path))
            return true;
    // The item, then each folder above it, to the root ("C:\",
    // "\\srv\share\"), which is asked too.
    const CString root = SourceRootOf(item);
    CString path(item);
    // Trailing backslashes are cut but never into the root: "C:\data\" becomes "C:\data", while
    // "C:\" stays.
    while (path.GetLength() > root.GetLength() && path.GetLength() > 1 &&
           path[path.GetLength() - 1] == '\\')
        path.Truncate(path.GetLength() - 1);
    for (;;)
    {
        if (IsOwnByIdentity(path))
            return true;
        const int slash = path.ReverseFind('\\');
        if (path.GetLength() <= root.GetLength() || slash < 0)
            return false;
        // With root "C:\" (length 3), "C:\a" has its slash at 2; 2 + 1 <= 3, so the next path is
        // "C:\" rather than "C:".
        path = slash + 1 <= root.GetLength() ? root : path.Left(slash);
    }
}

bool COwnFolders::IsOwnByIdentity(const char* path)
{
    QuietErrorMode quiet;
    FileIdentity identity;
    if (!ReadPathIdentity(path, identity))
        return false;
    for (Own& own : m_folders)
    {
        if (!own.identity.known)
            ReadPathIdentity(own.path, own.identity);
        if (own.identity == identity)
            return true;
    }
    return false;
}
