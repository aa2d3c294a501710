#include "engine/FormRecordSearch.h"

#include "engine/FileSystem.h"
#include "engine/FormsCopy.h"
#include "engine/OwnerStandIn.h"
#include "engine/StoredForms.h"
#include "foundation/Security.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
std::atomic<RecordOwnerProbe> g_ownerProbe{nullptr};

// Whether a record file belongs to a user its reader may not trust.
bool OwnedByAnother(const char* file)
{
    if (const RecordOwnerProbe probe = g_ownerProbe.load())
        return probe(file);
    std::vector<BYTE> user;
    std::vector<BYTE> standIn;
    if (StandInOwner(file, standIn))
        return !ReadProcessUser(user) || !IsTrustedOwner(standIn.data(), user.data(), true);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = ::GetNamedSecurityInfoA(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                               &owner, nullptr, nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS)
    {
        // A volume that keeps no owners (FAT) tells nothing either way.
        return read != ERROR_NOT_SUPPORTED && read != ERROR_INVALID_FUNCTION;
    }
    // A record is only read: one of an account this machine cannot look up
    // (a backup disk brought from another machine) is taken; another user
    // of this machine, who could have planted it, is known here.
    const bool another =
        owner != nullptr && (!ReadProcessUser(user) || !IsTrustedOwner(owner, user.data(), true));
    ::LocalFree(descriptor);
    return another;
}

// Whether the record of a destination holds the key or keys below it. A
// record that cannot be read holds nothing.
bool RecordHolds(const CString& destination, const CString& key)
{
    try
    {
        CStoredForms record;
        CString problem;
        const RecordOpening opening = record.OpenToRestore(destination, problem);
        if (opening != RecordOpening::Record && opening != RecordOpening::Copy)
            return false;
        return record.CountUnder(key).Total() > 0;
    }
    catch (const CSqlException&)
    {
        return false;
    }
}
} // namespace

void SetRecordOwnerProbe(RecordOwnerProbe probe)
{
    g_ownerProbe.store(probe);
}

RecordSearch FindStoredFormRecord(const char* storedPath, CString& destination, CString& key)
{
    // A folder path is a destination itself as well as below one.
    CString path(storedPath);
    if (path.IsEmpty() || path[path.GetLength() - 1] != '\\')
        path += '\\';
    const auto holdsCopies = [](const CString& rest)
    {
        for (const char* tree : {"Files", "Databases"})
        {
            const int length = static_cast<int>(std::strlen(tree));
            if (_strnicmp(rest, tree, length) == 0 && (rest[length] == 0 || rest[length] == '\\'))
                return true;
        }
        return rest.IsEmpty();
    };
    // Each backslash ends a folder above the path, from the top down; the
    // root's own ("C:\", "\\srv\share\") is the first that can hold a
    // destination.
    int first = 0;
    if (path.GetLength() > 2 && path[0] == '\\' && path[1] == '\\')
    {
        const int share = path.Find('\\', 2);
        first = share < 0 ? -1 : path.Find('\\', share + 1);
    }
    else
    {
        first = path.Find('\\');
    }
    struct Candidate
    {
        CString folder;
        CString key;
        bool foreign;
    };
    std::vector<Candidate> found;
    for (int end = first; end >= 0; end = path.Find('\\', end + 1))
    {
        const CString folder = path.Left(end + 1);
        CString rest = path.Mid(end + 1);
        if (!rest.IsEmpty())
            rest = rest.Left(rest.GetLength() - 1);
        if (!holdsCopies(rest))
            continue;
        CString file = GetFormsFilePath(folder);
        if (!FileExists(file))
            file = GetFormsCopyPath(folder);
        if (FileExists(file))
            found.push_back({folder, rest, OwnedByAnother(file)});
    }
    // One above the innermost that is not to be read cannot say it holds
    // the path: passed over.
    for (size_t i = found.empty() ? 0 : found.size() - 1; i-- > 0;)
        if (found[i].foreign)
            found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
    if (found.empty())
        return RecordSearch::None;
    // The innermost stored the path, unless one above holds its key.
    size_t chosen = found.size() - 1;
    for (size_t i = 0; i + 1 < found.size(); ++i)
    {
        if (!found[i].foreign && RecordHolds(found[i].folder, found[i].key))
        {
            chosen = i;
            break;
        }
    }
    destination = found[chosen].folder;
    key = found[chosen].key;
    return found[chosen].foreign ? RecordSearch::Foreign : RecordSearch::Found;
}
