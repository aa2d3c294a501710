// Owners that Wine keeps none of, played for the life of the object through
// the programs' own stand-in (the BRINDLEWOX_WINE_OWNERS variable,
// engine/OwnerStandIn.h): each path added reads as owned by its SID.
#ifndef BRINDLEWOX_TESTS_SUPPORT_OWNERSTANDINS_H
#define BRINDLEWOX_TESTS_SUPPORT_OWNERSTANDINS_H

#include "foundation/Base.h"
#include "foundation/String.h"

// An account this machine knows that is not the user, SYSTEM, the
// Administrators or TrustedInstaller: another user of this machine.
constexpr const char* kAnotherUsersSid = "S-1-5-32-545";
// An account this machine cannot look up: a disk from another machine.
constexpr const char* kUnknownAccountsSid = "S-1-5-21-3623811015-3361044348-30300820-1013";

class COwnerStandIns
{
public:
    COwnerStandIns() = default;
    COwnerStandIns(const COwnerStandIns&) = delete;
    COwnerStandIns& operator=(const COwnerStandIns&) = delete;
    ~COwnerStandIns() { ::SetEnvironmentVariableA("BRINDLEWOX_WINE_OWNERS", nullptr); }

    // `path` as the program names it (compared without regard to case).
    COwnerStandIns& Add(const char* path, const char* sid)
    {
        if (!m_pairs.IsEmpty())
            m_pairs += "|";
        m_pairs += CString(path) + "=" + sid;
        ::SetEnvironmentVariableA("BRINDLEWOX_WINE_OWNERS", m_pairs);
        return *this;
    }

private:
    CString m_pairs{""};
};

#endif
