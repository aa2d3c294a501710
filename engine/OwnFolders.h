// The folders of the backup itself, which a run never walks into: the
// destination's "Settings" (the profile's copy and the cache) and the
// stored tree's "Files" and "Databases". A destination inside a source
// would otherwise be backed up into itself, one level deeper every run.
//
// They are told by their identity (the volume and the file id,
// ReadPathIdentity), not by their spelling alone: a source reached through
// another drive letter that leads to the destination's folder (a subst
// drive, a letter mapped onto this machine's own share) names them
// otherwise. The identity is asked only where it can matter, so a run pays
// for it a few times, not per entry: for each walked folder whose name is
// one of theirs ("Settings", "Files", "Databases", without regard to case),
// and once per item of the profile for the item and every folder above it.
// An own folder that does not exist yet (no web-site dump made "Databases")
// is asked for again when a folder of its name is met.
//
// Used on the run's own thread only.
#ifndef BRINDLEWOX_ENGINE_OWNFOLDERS_H
#define BRINDLEWOX_ENGINE_OWNFOLDERS_H

#include "foundation/Base.h"
#include "foundation/File.h"
#include "foundation/String.h"

#include <vector>

class COwnFolders
{
public:
    COwnFolders() = default;
    // The folders' full paths, without a trailing backslash.
    explicit COwnFolders(const std::vector<CString>& folders);

    // Whether a folder the walk met (its path without a trailing backslash)
    // is one of them: by its spelling, or when its name is one of theirs by
    // its identity.
    bool IsOwnFolder(const char* folder);
    // Whether an item of the profile is one of them or lies inside one: by
    // its spelling, or by the identity of the item or of any folder above
    // it (up to its drive's or share's root).
    bool HoldsItem(const char* item);

private:
    struct Own
    {
        CString path;
        CString name; // the last part of the path
        FileIdentity identity;
    };
    // Whether what the path names is one of them, by identity.
    bool IsOwnByIdentity(const char* path);

    std::vector<Own> m_folders;
};

#endif
