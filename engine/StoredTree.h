// The stored-file tree of a destination D (a folder path ending with a
// backslash):
//
//   D + "Settings\Profile.prb"  the profile as the last run found it (its
//                               password blanked)
//   D + "Settings\Cache.prb"    the cache database
//   D + "Files\" + mapped path  one stored file or folder per source item
//   D + "Databases\..."         the web-site database dumps
//
// A source path maps to its stored path under "Files\" (StoredCopyPath): a
// local path loses its first ":" (E:\dir\f is E\dir\f), a network path has its leading "\\" replaced by the marker
// "NETWK-QUARZL-" (\\srv\share\f is NETWK-QUARZL-srv\share\f). Each stored
// item keeps its source's name, times and attributes.
#ifndef BRINDLEWOX_ENGINE_STOREDTREE_H
#define BRINDLEWOX_ENGINE_STOREDTREE_H

#include "foundation/Base.h"
#include "foundation/String.h"

// The 13 characters that stand for the leading "\\" of a network path in
// the stored-file tree.
constexpr const char* kNetworkMarker = "NETWK-QUARZL-";

// Longer than two characters and starting with two backslashes.
bool IsNetworkPath(const char* path);

// Where a source is stored under the tree root: a network path with its
// first "\\" replaced by the marker (\\srv\share\f under R becomes
// R + NETWK-QUARZL-srv\share\f), a local path with its first ":" removed
// (E:\dir\f becomes R + E\dir\f; a path without ":" is appended unchanged).
CString StoredCopyPath(const char* treeRoot, const char* source);

// The source of a stored path given relative to the tree root: a path that
// starts with the marker gets "\\" in its place, any other has its first
// "\" replaced by ":\" (C\dir\f is C:\dir\f). False, with `source`
// untouched, for a path without a backslash (the top level of the tree),
// which maps to nothing.
bool MapStoredPathToSource(const char* relative, CString& source);

// The root a source path lies on: "X:\" for a drive path, "\\srv\share\"
// for a network path; empty when there is none.
CString SourceRootOf(const char* source);

#endif
