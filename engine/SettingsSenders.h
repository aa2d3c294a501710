// The senders of the SETTINGS pipe, one per request type.
#ifndef BRINDLEWOX_ENGINE_SETTINGSSENDERS_H
#define BRINDLEWOX_ENGINE_SETTINGSSENDERS_H

#include "foundation/Base.h"
#include "foundation/String.h"

// SETTINGS 1, 5 and 8: one-way. True when the record was written; the
// sender then waits, at most closeWaitMs of its policy (2 s), for the
// service to close its end first: the service learns who sent a request
// from the open pipe after its read, and a client that closed at once may
// leave it none on Windows (type 8 would then be refused).
bool PipeSendProxySettings(const CString& host, DWORD port, const CString& login,
                           const CString& password, DWORD proxyType);
bool PipeSendLanguage(const CString& language);
bool PipeSendUserProfile(const CString& userKeyRoot, const CString& profilePath);

// SETTINGS 2, 3, 4, 6 and 7: the reply's result when it carries
// IPC_STATUS_OK, else 0 (nothing sent for an empty folder or value name, no
// reply, or a reply without the status). 1 means done.
int PipeCompactRegistryHives();
int PipeSaveRegistryHives(const CString& folder);
int PipeRestoreRegistryHives(const CString& folder);
int PipeSetStartupEntryEnabled(const CString& valueName, DWORD scope, BOOL enable);
int PipeDeleteStartupEntry(const CString& valueName, DWORD scope);

#endif
