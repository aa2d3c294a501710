/*
 * Reads the Windows startup values from the five keys in kRunKeys into RunEntry records, shows
 * them as rows of a CApplicationsTree, and carries out the checked rows' Allow, Deny and Remove.
 * ReadRunKey reads each value's data as text and expands REG_EXPAND_SZ data. It then reduces the
 * command line to its program file, in long form, and labels the entry with that file's
 * description or, failing that, the value name. AddRunEntryRows stores the kind as the row's state
 * and attaches the value name and the scope. The two checked-row actions read these back from
 * thirdText and value2 to choose between a pipe request and a local delete.
 */
#include "app/RunEntries.h"

#include "app/ProgramInfo.h"
#include "engine/PipeClient.h"
#include "engine/Settings.h"
#include "foundation/Registry.h"
#include "skin/ApplicationsTree.h"

#include <cstring>
#include <vector>

const char* const kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

namespace
{
const char* const kMachineParkingKeyPath = setting::MachineParkingKeyPath;
const char* const kUserParkingKeyPath = setting::UserParkingKeyPath;

// One place to read: every value found there becomes an entry with this kind (active or parked)
// and scope (1 machine, 2 user).
struct RunKey
{
    HKEY root;
    const char* path;
    REGSAM access;
    DWORD kind;
    DWORD scope;
};

// Read only, so opened for reading only: a user whose policy denies write
// access to his own Run key still sees what starts. HKLM in the 64-bit
// view, the one the service moves values in.
const RunKey kRunKeys[] = {
    {HKEY_LOCAL_MACHINE, kRunKeyPath, KEY_READ | KEY_WOW64_64KEY, kRunEntryActive, 1},
    {HKEY_CURRENT_USER, kRunKeyPath, KEY_READ, kRunEntryActive, 2},
    {HKEY_LOCAL_MACHINE, kMachineParkingKeyPath, KEY_READ | KEY_WOW64_64KEY, kRunEntryParked, 1},
    // Parked by an earlier version, not yet moved by the service.
    {HKEY_CURRENT_USER, kMachineParkingKeyPath, KEY_READ, kRunEntryParked, 1},
    {HKEY_CURRENT_USER, kUserParkingKeyPath, KEY_READ, kRunEntryParked, 2},
};

// The result of a call that fills a buffer of the size it first reports
// (GetLongPathNameA, ExpandEnvironmentStringsA); the text itself when it
// fails.
template <class Call> CString Transformed(const char* text, Call call)
{
    // The first call, made with no buffer, reports the size needed; a zero means failure, so the
    // input comes back unchanged.
    const DWORD needed = call(text, nullptr, 0);
    if (needed == 0)
        return CString(text);
    std::vector<char> buffer(size_t(needed) + 1, 0);
    const DWORD written = call(text, buffer.data(), needed + 1);
    // A result above the buffer size is the size the call now needs, because the text grew between
    // the two calls; the input is returned rather than a cut result. For example, needed 20 gives
    // a 21-byte buffer, and a result of 25 falls back.
    if (written == 0 || written > needed + 1)
        return CString(text);
    return CString(buffer.data());
}

bool IsTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

void ReadRunKey(const RunKey& place, CArray<RunEntry>& entries)
{
    CRegistryKey key;
    if (key.Open(place.root, place.path, place.access) != ERROR_SUCCESS)
        return;
    DWORD count = 0;
    // The value count is taken once. An index whose EnumValue or read fails is skipped, and the
    // loop goes on to the next index.
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0; index < count; ++index)
    {
        RunEntry entry;
        DWORD type = REG_NONE;
        if (key.EnumValue(index, entry.valueName, &type) != ERROR_SUCCESS)
            continue;
        CString data;
        if (ReadRegistryText(key, entry.valueName, data, &type) != ERROR_SUCCESS)
            continue;
        // Data of any other type leaves entry.path empty, so the row gets no program file.
        if (IsTextType(type))
        {
            if (type == REG_EXPAND_SZ)
                data = ExpandEnvironment(data);
            entry.path = LongPathOf(RunCommandPath(data));
        }
        entry.text = GetFileDescription(entry.path);
        // An empty description falls back to the registry value's name, so a row always has some
        // label.
        if (entry.text.IsEmpty())
            entry.text = entry.valueName;
        entry.kind = place.kind;
        entry.scope = place.scope;
        entries.Add(entry);
    }
}
} // namespace

CString LongPathOf(const char* path)
{
    // Null and empty paths are handed back without calling GetLongPathNameA.
    if (path == nullptr || *path == '\0')
        return CString(path);
    return Transformed(path, GetLongPathNameA);
}

CString ExpandEnvironment(const char* text)
{
    return Transformed(text, ExpandEnvironmentStringsA);
}

const char* RunParkingKeyPath(DWORD scope)
{
    if (scope == 1)
        return kMachineParkingKeyPath;
    if (scope == 2)
        return kUserParkingKeyPath;
    return nullptr;
}

CString RunCommandPath(const char* commandLine)
{
    CString path(commandLine);
    // For `"a.exe" -x`, open is 0 and close is 6, so Mid(1, 5) gives a.exe. A lone quote finds no
    // close (-1 is not above open), so the text stays whole.
    const int open = path.Find('"');
    if (open >= 0)
    {
        const int close = path.Find('"', open + 1);
        if (close > open)
            path = path.Mid(open + 1, close - open - 1);
    }
    // The search runs on a lowered copy so ".EXE" also matches. The index found is then used to
    // cut the original, keeping its case.
    CString lower(path);
    lower.MakeLower();
    const int exe = lower.Find(".exe");
    if (exe >= 0)
        path.Truncate(exe + 4);
    return path;
}

LONG ReadRegistryText(HKEY key, const char* name, CString& text, DWORD* type)
{
    std::vector<BYTE> data;
    DWORD valueType = REG_NONE;
    const LONG result = ReadRegistryBytes(key, name, data, &valueType);
    if (result != ERROR_SUCCESS)
        return result;
    // Up to the first NUL: stored data without one never reads past its end.
    const char* bytes = reinterpret_cast<const char*>(data.data());
    // strnlen is bounded by the data's size, so data with no NUL yields all its bytes and nothing
    // beyond them.
    text = CString(bytes, int(strnlen(bytes, data.size())));
    if (type != nullptr)
        *type = valueType;
    return ERROR_SUCCESS;
}

void ReadRunEntries(CArray<RunEntry>& entries)
{
    for (const RunKey& place : kRunKeys)
        ReadRunKey(place, entries);
}

LONG DeleteParkedRunEntry(const char* valueName, DWORD scope)
{
    const char* path = RunParkingKeyPath(scope);
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The machine's entries: from the machine's parking key (an
    // administrator's program may change it) and from the one an earlier
    // version kept in the user's hive; the user's from his own.
    struct Place
    {
        HKEY root;
        REGSAM view;
    };
    const Place machine[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_CURRENT_USER, 0}};
    const Place user[] = {{HKEY_CURRENT_USER, 0}};
    // Machine scope tries HKLM's 64-bit view and then HKCU; user scope tries HKCU only.
    const Place* places = scope == 1 ? machine : user;
    const size_t count = scope == 1 ? 2 : 1;
    bool deleted = false;
    // Success in any place wins. Otherwise the first failure other than ERROR_FILE_NOT_FOUND is
    // kept: an access error on HKLM plus a missing value in HKCU returns the access error.
    LONG error = ERROR_FILE_NOT_FOUND;
    for (size_t i = 0; i < count; ++i)
    {
        CRegistryKey key;
        LONG done = key.Open(places[i].root, path, KEY_SET_VALUE | places[i].view);
        if (done == ERROR_SUCCESS)
            done = key.DeleteValue(valueName);
        if (done == ERROR_SUCCESS)
            deleted = true;
        else if (error == ERROR_FILE_NOT_FOUND)
            error = done;
    }
    return deleted ? ERROR_SUCCESS : error;
}

void AddRunEntryRows(CApplicationsTree& list, const CArray<RunEntry>& entries)
{
    for (int i = 0; i < entries.GetSize(); ++i)
    {
        const RunEntry& entry = entries[i];
        const int index = list.AddItem(entry.text, entry.path, entry.kind, 0, 0, 1, 0);
        // A row that could not be added gets no value name or scope.
        if (index < 0)
            continue;
        list.SetItemData(index, entry.valueName);
        list.GetItem(index)->value2 = entry.scope;
    }
}

int SetCheckedRunEntriesEnabled(CApplicationsTree& list, bool enable)
{
    const DWORD wanted = enable ? kRunEntryActive : kRunEntryParked;
    int moved = 0;
    for (int i = 0; i < list.GetItemCount(); ++i)
    {
        CApplicationsTreeItem& row = *list.GetItem(i);
        if (!row.checked)
            continue;
        if (row.state == wanted)
        {
            row.checked = 0;
            continue;
        }
        // Only a reply of 1 counts as done. Any other reply leaves the row's state and check
        // untouched, and it is not counted.
        if (PipeSetStartupEntryEnabled(row.thirdText, row.value2, enable ? TRUE : FALSE) != 1)
            continue;
        row.state = wanted;
        row.checked = 0;
        ++moved;
    }
    return moved;
}

int RemoveCheckedRunEntries(CApplicationsTree& list)
{
    int removed = 0;
    for (int i = 0; i < list.GetItemCount();)
    {
        const CApplicationsTreeItem& row = *list.GetItem(i);
        bool gone = false;
        if (row.checked)
        {
            if (row.state == kRunEntryParked)
            {
                const LONG result = DeleteParkedRunEntry(row.thirdText, row.value2);
                // A value that is already absent counts as gone, so its row still leaves the list.
                gone = result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
            }
            else
            {
                gone = PipeDeleteStartupEntry(row.thirdText, row.value2) == 1;
            }
        }
        if (gone)
        {
            // i is not advanced: the next row moves into index i. With rows A, B, C and A removed,
            // B is examined next at index 0.
            list.DeleteItem(i);
            ++removed;
        }
        else
        {
            ++i;
        }
    }
    return removed;
}

void CheckAllRows(CApplicationsTree& list, bool checked)
{
    for (int i = 0; i < list.GetItemCount(); ++i)
        list.GetItem(i)->checked = checked ? 1 : 0;
}
