#include "engine/StoredTree.h"

#include "foundation/Utility.h"

#include <cstring>

bool IsNetworkPath(const char* path)
{
    return path && path[0] == '\\' && path[1] == '\\' && path[2] != 0;
}

CString StoredCopyPath(const char* treeRoot, const char* source)
{
    CString mapped(source);
    if (IsNetworkPath(source))
        StringReplace(kNetworkMarker, "\\\\", mapped, FALSE);
    else
        StringReplace(nullptr, ":", mapped, FALSE);
    return CString(treeRoot) + mapped;
}

bool MapStoredPathToSource(const char* relative, CString& source)
{
    if (!strchr(relative, '\\'))
        return false;
    // Only a leading marker stands for "\\": stored network paths always
    // start with it, and a local folder that happens to hold the marker in
    // its name must not map to a path that never exists (its copies would be
    // deleted on every run).
    const size_t markerLength = strlen(kNetworkMarker);
    if (strncmp(relative, kNetworkMarker, markerLength) == 0)
    {
        source = CString("\\\\") + (relative + markerLength);
        return true;
    }
    const char* slash = strchr(relative, '\\');
    source = CString(relative, static_cast<int>(slash - relative)) + ":" + slash;
    return true;
}

CString SourceRootOf(const char* source)
{
    if (source[0] && source[1] == ':')
        return CString(source, 2) + "\\";
    if (source[0] == '\\' && source[1] == '\\')
    {
        const char* share = strchr(source + 2, '\\');
        if (!share)
            return CString("");
        const char* end = strchr(share + 1, '\\');
        return end ? CString(source, static_cast<int>(end - source) + 1) : CString(source) + "\\";
    }
    return CString("");
}
