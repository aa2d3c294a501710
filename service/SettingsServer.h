// The SETTINGS server: the service's side of the SETTINGS pipe
// (IpcSettingsRecord, engine/IpcRecords.h), served by SettingsServerThread
// on a CPipeServingLoop, one request at a time. It writes the machine-wide
// product values, moves and deletes startup entries, runs the registry hive
// tasks (HiveTasks.h), serves the requests no program of the system sends
// (9, 10, 11, 14), and keeps the user's hive name and profile path that the
// BACKUP server waits for.
//
// Every request is judged by the client's own token (PipeClientIdentity),
// never by what the record claims (IsSettingsRequestAllowed). A refused
// request changes nothing; when its type has a reply, the reply says 0.
// Replies go to types 2, 3, 4, 6, 7 and 14: the record with IPC_STATUS_OK
// first and the result in `result`; 1 only when the work was done.
#ifndef BRINDLEWOX_SERVICE_SETTINGSSERVER_H
#define BRINDLEWOX_SERVICE_SETTINGSSERVER_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/IpcRecords.h"
#include "service/HiveTasks.h"
#include "service/PipeSecurity.h"

#include <vector>

// The thread procedure (ServerThreads.h); the parameter is not read. Ends
// at once when the pipe cannot be created, else at the quit.
//
// At the service's stop (ServiceControl.h) nothing of a request but a hive
// task holds the stop past its bound: the wait for a client and for its
// request ends at the quit; a reply and the wait for its client to close
// get the client time-out, and kCancelledReplyMs once the requests are
// cancelled (PipeServingLoop.h), and a server still in one at the bound is
// left. A hive task (types 2, 3, 4) is the server's whole work
// (CWholeWork, ServerThreads.h): it is never cut, the stop waits for it past
// its bound, and it does not begin once the stop has begun (it replies 0).
unsigned __stdcall SettingsServerThread(void* parameter);
// How long a connected client may take to send its request and to take the
// reply (kPipeClientTimeoutMs until changed). Tests change it; set it before
// the thread starts.
void SetSettingsClientTimeout(DWORD timeoutMs);

// Who may do what, by the client's token:
// - 1, 5 (product values): anyone known;
// - 8: when its userKeyRoot is the caller's own SID;
// - 2 (every system hive replaced at the next boot), 3, 4 (hives saved into
//   or replaced from a folder the caller names), 9, 10, 11: administrators
//   only;
// - 6, 7: scope 2 (the caller's own Run key) anyone; any other scope acts
//   on the machine's Run key, which starts programs for every user:
//   administrators only;
// - 14: anyone, checked with the caller's own SID.
// An unknown client and an unknown type: nothing.
bool IsSettingsRequestAllowed(const IpcSettingsRecord& request, const PipeClientIdentity& client);

// Handles the request in `record` (the bytes behind the request are zero)
// for `client`, with the hive tasks on `hives`. Returns the size of the
// reply now in `record` (sizeof(IpcSettingsRecord)) or 0 for none.
//
// What the caller could do alone is done as the caller (`caller` acts as
// him): type 14 opens the key it asks about as him, so it tells what he
// may delete and nothing of keys he may not see; types 6 and 7 on his own
// Run key (scope 2) read, write and delete as him. Without a caller, or
// when the thread cannot act as him, those reply 0. The startup entries'
// keys are never followed through a registry link (a key in the user's
// hive could lead the service's writes elsewhere).
DWORD HandleSettingsRequest(IpcSettingsRecord& record, const PipeClientIdentity& client,
                            IHiveRegistry& hives = GetSystemHiveRegistry(),
                            IPipeCaller* caller = nullptr);

// Kept from the last accepted type 8 (empty until then); safe from any
// thread. The BACKUP server serves nothing while the profile path is empty.
CString GetServiceUserKeyRoot();
CString GetServiceProfilePath();
bool IsServiceProfilePathKnown();

// The machine-wide product key "Software\Orvanel\Brindlewox" under
// HKEY_LOCAL_MACHINE, created when missing. It holds the proxy password, so
// it is made (and, when it was there before, set) readable by SYSTEM and the
// Administrators only; a key whose protection cannot be set is not written.
// True when the value was written.
bool WriteMachineSettingString(const char* valueName, const char* data);
bool WriteMachineSettingDword(const char* valueName, DWORD data);

// A registry value as stored: its type and its bytes. The three functions
// below open their keys without following registry links
// (CRegistryKey::OpenWithoutLinks): a link gives kErrorStoppedOnLink.
struct RegistryValue
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
// Each returns the system's result; outputs are untouched on failure.
// Reads a value whole with its type, when it holds at most
// kRegistryValueLimit bytes (ReadRegistryBytes): the user's own hive may
// hold anything, and a longer value is refused with ERROR_MORE_DATA.
LONG ReadRegistryValue(HKEY root, const char* keyPath, const char* valueName, RegistryValue& value);
// Writes a value with its type, the key created when missing.
LONG WriteRegistryValue(HKEY root, const char* keyPath, const char* valueName,
                        const RegistryValue& value);
LONG DeleteRegistryValue(HKEY root, const char* keyPath, const char* valueName);

// The DACL of the machine's parking key (setting::MachineParkingKeyPath
// under HKEY_LOCAL_MACHINE), where the entries of the machine's Run key
// wait while they are disabled: SYSTEM and the Administrators may change
// it, users read it (the startup page lists it, as they read the Run key).
constexpr const char kMachineParkingDescriptor[] = "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)";

// Type 6: moves the startup value `name` between the Run key of the scope
// and its parking key: scope 2, the user `sid`'s own Run key
// (HKEY_USERS\sid\...\Run) and "Run1-Disabled" in his hive
// (HKEY_USERS\sid\Software\Orvanel\Brindlewox); otherwise the machine's Run
// key and its parking key under HKEY_LOCAL_MACHINE, which code of the user's (even running
// unelevated in an administrator's session) cannot rewrite: what an
// administrator parked is what he enables. Enable brings it from the
// parking key into the Run key, disable the other way. The value keeps its
// type and bytes (a REG_EXPAND_SZ command stays expandable). True only when
// it was read, written and deleted from where it was; a failed step ends
// the move (a failed deletion leaves it in both).
bool MoveStartupEntry(const char* sid, const char* name, DWORD scope, bool enable);
// The machine's entries an earlier version parked in the user's own hive
// (HKEY_USERS\sid\Software\Orvanel\Brindlewox\Run-Disabled) are moved, as
// they are, into the machine's parking key; a name already there keeps the
// machine's value, and the one found stays where it was (logged). Only an
// administrator's request for the machine's entries (types 6 and 7 of
// scope 1) moves them, before it is served: code running unelevated in his
// session could have rewritten or added one there, and such an entry is
// moved as found, like the rest (there is no telling them apart), but it
// reaches the machine's Run key only when an administrator enables that
// entry by name, his startup page showing its command. Returns the count
// moved.
int MoveFoundMachineEntries(const char* sid);
// Type 7: deletes `name` from the Run key of the scope. True when deleted.
bool DeleteStartupEntry(const char* sid, const char* name, DWORD scope);

// Type 14: the root and key that a display path such as
// "HKEY_CURRENT_USER\Software\X" names, with userRoot as the user's hive.
// The first of these found anywhere in the path decides:
// "HKEY_CLASSES_ROOT\" becomes "SOFTWARE\Classes\" under HKEY_LOCAL_MACHINE
// when that key exists there (classesKeyExists, asked with the path cut at
// "-[val]-", the mark of a value), else userRoot + "\SOFTWARE\Classes\"
// under HKEY_USERS; "HKEY_CURRENT_USER\" becomes userRoot + "\" under
// HKEY_USERS; "HKEY_LOCAL_MACHINE\", "HKEY_USERS\" and
// "HKEY_CURRENT_CONFIG\" are removed and name the root; any other path
// stays as it is under HKEY_LOCAL_MACHINE.
struct RegistryKeyPath
{
    HKEY root;
    CString path;
};
RegistryKeyPath ResolveDeletionCheckPath(const CString& displayPath, const CString& userRoot,
                                         bool (*classesKeyExists)(const char* machinePath));

#endif
