/*
 * Gives the owner SID that an environment-variable list holds for a path. This happens only under
 * Wine, which is detected once through ntdll's wine_get_version export.
 */
#include "engine/OwnerStandIn.h"

#include "foundation/String.h"

#include <sddl.h>

namespace
{
bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
} // namespace

bool StandInOwner(const char* path, std::vector<BYTE>& owner)
{
    static const bool underWine = UnderWine();
    if (!underWine)
        return false;
    char value[4096];
    const DWORD length = ::GetEnvironmentVariableA("BRINDLEWOX_WINE_OWNERS", value, sizeof value);
    // A length of 0 means no value; a length at or above the buffer size means the value did not
    // fit, and the list is then ignored.
    if (length == 0 || length >= sizeof value)
        return false;
    const CString list(value);
    for (int start = 0; start < list.GetLength();)
    {
        int end = list.Find('|', start);
        if (end < 0)
            end = list.GetLength();
        const CString pair = list.Mid(start, end - start);
        start = end + 1;
        // The last "=" splits each pair, so a path holding "=" still matches; a pair with no path
        // before it is skipped.
        const int equals = pair.ReverseFind('=');
        if (equals <= 0 || pair.Left(equals).CompareNoCase(path) != 0)
            continue;
        PSID sid = nullptr;
        // The first pair that matches decides: a SID that cannot be converted gives false, and no
        // later pair is tried.
        if (!::ConvertStringSidToSidA(pair.Mid(equals + 1), &sid))
            return false;
        const BYTE* bytes = static_cast<const BYTE*>(sid);
        owner.assign(bytes, bytes + ::GetLengthSid(sid));
        ::LocalFree(sid);
        return true;
    }
    return false;
}
