/*
 * Builds IpcSettingsRecord requests and sends them on the SETTINGS pipe under each sender's pipe
 * policy. Every text is checked with SenderTextFits before it is copied, and a text that does not
 * fit sends nothing. One-way requests go through SettingsWrite and report only whether the record
 * was written. Requests that expect an answer go through SettingsTransact, which reads the reply
 * into a whole settings record. The hive and startup-entry senders share SettingsKeyRequest, which
 * carries the folder or value name in the key field.
 */
#include "engine/SettingsSenders.h"

#include "engine/IpcRecords.h"
#include "engine/PipeExchange.h"
#include "engine/PipeSenderLog.h"

namespace
{
// SETTINGS senders that expect a reply: its result when it carries the
// status, else 0.
int SettingsTransact(PipeSender sender, const void* request, DWORD requestSize)
{
    // Zeroed, so the parts of the record that a short reply does not fill stay zero.
    IpcSettingsRecord reply = {};
    DWORD bytes = 0;
    // A failed exchange, a reply shorter than the header, or one without IPC_STATUS_OK all give 0,
    // which callers cannot tell apart from a result of 0.
    if (PipeTransact(GetIpcPipeName(IpcPipe::Settings), request, requestSize, &reply, sizeof(reply),
                     GetPipePolicy(sender), nullptr, &bytes) != PipeOutcome::Done ||
        bytes < kPipeReplyHeaderBytes || reply.type != IPC_STATUS_OK)
    {
        return 0;
    }
    return static_cast<int>(reply.result);
}

int SettingsKeyRequest(PipeSender sender, uint32_t type, const CString& key, uint32_t scope,
                       uint32_t enable)
{
    if (key.IsEmpty())
        return 0;
    IpcSettingsRecord request = {};
    // A name too long for the key field sends nothing and gives 0, as an empty one does.
    if (!SenderTextFits(request.key, key, "name", key))
        return 0;
    request.type = type;
    request.scope = scope;
    IpcCopyText(request.key, key);
    // The enable flag travels in proxyType: the startup-entry requests carry 1 or 0 there, and the
    // hive requests carry 0.
    request.proxyType = enable;
    // The reply is read into a whole record: a reply longer than the
    // buffer would arrive cut, and nothing is gained by a shorter one.
    return SettingsTransact(sender, &request, sizeof(request));
}

bool SettingsWrite(PipeSender sender, const IpcSettingsRecord& request)
{
    // No reply is read here, so true means only that the record was written, not that the service
    // acted on it.
    return PipeWrite(GetIpcPipeName(IpcPipe::Settings), &request, sizeof(request),
                     GetPipePolicy(sender)) == PipeOutcome::Done;
}
} // namespace

bool PipeSendProxySettings(const CString& host, DWORD port, const CString& login,
                           const CString& password, DWORD proxyType)
{
    IpcSettingsRecord request = {};
    // All three texts are checked before any is copied, so a request goes whole or not at all.
    if (!SenderTextFits(request.proxyHost, host, "proxy host", host) ||
        !SenderTextFits(request.proxyLogin, login, "proxy login", host) ||
        !SenderTextFits(request.proxyPassword, password, "proxy password", host))
        return false;
    request.type = SETTINGS_PROXY;
    IpcCopyText(request.proxyHost, host);
    // Port and type go as given, with no range check.
    request.proxyPort = port;
    IpcCopyText(request.proxyLogin, login);
    IpcCopyText(request.proxyPassword, password);
    request.proxyType = proxyType;
    return SettingsWrite(PipeSender::ProxySettings, request);
}

bool PipeSendLanguage(const CString& language)
{
    IpcSettingsRecord request = {};
    if (!SenderTextFits(request.language, language, "language", language))
        return false;
    request.type = SETTINGS_LANGUAGE;
    IpcCopyText(request.language, language);
    return SettingsWrite(PipeSender::Language, request);
}

bool PipeSendUserProfile(const CString& userKeyRoot, const CString& profilePath)
{
    IpcSettingsRecord request = {};
    if (!SenderTextFits(request.userKeyRoot, userKeyRoot, "user", userKeyRoot) ||
        !SenderTextFits(request.profilePath, profilePath, "profile path", profilePath))
        return false;
    request.type = SETTINGS_USER_PROFILE;
    IpcCopyText(request.userKeyRoot, userKeyRoot);
    IpcCopyText(request.profilePath, profilePath);
    return SettingsWrite(PipeSender::UserProfile, request);
}

int PipeCompactRegistryHives()
{
    // The request is a record of the BACKUP pipe's size with the type
    // first; the service reads no other field of it. The reply is a whole
    // SETTINGS record.
    IpcQueueRecord request = {};
    request.command = SETTINGS_COMPACT_HIVES;
    return SettingsTransact(PipeSender::CompactHives, &request, sizeof(request));
}

int PipeSaveRegistryHives(const CString& folder)
{
    return SettingsKeyRequest(PipeSender::SaveHives, SETTINGS_SAVE_HIVES, folder, 0, 0);
}

int PipeRestoreRegistryHives(const CString& folder)
{
    return SettingsKeyRequest(PipeSender::RestoreHives, SETTINGS_RESTORE_HIVES, folder, 0, 0);
}

int PipeSetStartupEntryEnabled(const CString& valueName, DWORD scope, BOOL enable)
{
    // Any nonzero BOOL is sent as 1.
    return SettingsKeyRequest(PipeSender::StartupEntry, SETTINGS_STARTUP_ENABLE, valueName, scope,
                              enable ? 1 : 0);
}

int PipeDeleteStartupEntry(const CString& valueName, DWORD scope)
{
    // Deleting passes 0 as the enable flag, which the delete request does not use.
    return SettingsKeyRequest(PipeSender::StartupEntry, SETTINGS_STARTUP_DELETE, valueName, scope,
                              0);
}
