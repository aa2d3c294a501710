/*
 * Reads a pipe client's identity while the thread acts as that client, and makes sure the thread
 * becomes the service again afterwards. ReadCallerIdentity opens a CCallerScope, runs the reader
 * inside it, and checks whether the caller is stuck only after the scope's destructor has run. The
 * destructor tries Revert, then drops the thread token, and marks the caller stuck only when both
 * fail.
 */
#include "service/PipeSecurity.h"

#include "engine/Settings.h"
#include "service/ServiceLog.h"

#include <sddl.h>

#include <vector>

CCallerScope::~CCallerScope()
{
    if (!m_active || m_caller.Revert())
        return;
    // Kept before SetThreadToken, which may overwrite the last error.
    const DWORD error = ::GetLastError();
    if (::SetThreadToken(nullptr, nullptr))
    {
        ServiceLog("RevertToSelf failed (error %lu); the thread's token was dropped", error);
        return;
    }
    ServiceLog("the thread cannot stop acting as a client (errors %lu, %lu)", error,
               ::GetLastError());
    m_caller.m_stuck = true;
}

bool ReadTokenIdentity(HANDLE token, PipeClientIdentity& identity)
{
    std::vector<BYTE> user;
    if (!ReadTokenInformation(token, TokenUser, user))
        return false;
    char text[256];
    // A negative result means the SID text did not fit or could not be made.
    if (FormatSidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, text, sizeof text) < 0)
        return false;

    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof administrators;
    BOOL member = FALSE;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize) ||
        !::CheckTokenMembership(token, administrators, &member))
    {
        return false;
    }
    // Written only after every read succeeded, so a failure leaves `identity` as it was.
    identity.sid = text;
    identity.administrator = member != FALSE;
    identity.known = true;
    return true;
}

bool CNamedPipeCaller::Impersonate()
{
    return ::ImpersonateNamedPipeClient(m_pipe) != FALSE;
}

bool CNamedPipeCaller::Revert()
{
    return ::RevertToSelf() != FALSE;
}

bool ReadThreadIdentity(PipeClientIdentity& identity)
{
    CAccessToken token;
    return token.OpenThread(TOKEN_QUERY) && ReadTokenIdentity(token.Get(), identity);
}

ClientLookup ReadCallerIdentity(IPipeCaller& caller, PipeClientIdentity& identity,
                                ThreadIdentityReader reader)
{
    bool read = false;
    DWORD error = NO_ERROR;
    {
        CCallerScope asClient(caller);
        if (!asClient.IsActive())
        {
            ServiceLog("the pipe client cannot be impersonated (error %lu)", ::GetLastError());
            return ClientLookup::Unknown;
        }
        read = reader(identity);
        // Taken inside the scope, before the destructor's calls can change the last error.
        error = read ? NO_ERROR : ::GetLastError();
    }
    // Checked only once the scope has closed, since its destructor is what sets the stuck flag.
    if (caller.IsStuck())
    {
        ServiceLog("the server stops serving: it cannot stop acting as its client");
        return ClientLookup::StillImpersonating;
    }
    if (!read)
    {
        ServiceLog("the pipe client's token cannot be read (error %lu)", error);
        return ClientLookup::Unknown;
    }
    return ClientLookup::Known;
}
