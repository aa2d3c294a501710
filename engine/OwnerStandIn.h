// Wine 8 keeps no owner of a file: an owner set on it is dropped (the call
// succeeds), and every file reads as owned by its one user (or by ANONYMOUS
// LOGON when another Unix account owns it). So the window scripts could not
// show the program a backup disk brought from another machine. Under Wine
// alone, the variable BRINDLEWOX_WINE_OWNERS stands in for the owners Wine
// drops: "path=SID" pairs separated by "|", each a file (its full path, as
// the program names it, compared without regard to case) that reads as
// owned by that SID. On Windows it is never read.
#ifndef BRINDLEWOX_ENGINE_OWNERSTANDIN_H
#define BRINDLEWOX_ENGINE_OWNERSTANDIN_H

#include "foundation/Base.h"

#include <vector>

// The owner standing in for the file's under Wine; false, `owner`
// untouched, when none does (always on Windows).
bool StandInOwner(const char* path, std::vector<BYTE>& owner);

#endif
