// The stores a cut-off backup left in flight (engine/StoredForms.h): rows
// written ahead whose store never ended (the program or the service killed,
// the machine off, the record not written at the end). The first backup
// after such a run looks at each copy before it walks anything, and records
// what the copy holds:
// - no copy at all: the store put none in place, and its row is undone;
// - the earlier copy (the time it carries is its recorded stamp's and not
//   the new one's, or it decodes to its recorded check): the store put
//   nothing in place, and its row is undone, the earlier copy still recorded;
// - a copy whole in the form written ahead, carrying the time of the stamp
//   written ahead (a compressed one by its stream's own block and stream
//   checks, an uncompressed one by the length its source had): the store put
//   it in place, and its row is completed with the check of what it holds;
// - anything else (cut short, a password the profile does not have, a source
//   that changed while it was stored): the row stays in flight, a restore
//   refuses what it cannot check, and the run stores the file again.
// Only a copy the store may have put in place is decoded: a copy carrying
// its earlier stamp's time is told by that alone.
#ifndef BRINDLEWOX_ENGINE_CUTOFFSTORES_H
#define BRINDLEWOX_ENGINE_CUTOFFSTORES_H

#include "foundation/Base.h"
#include "foundation/String.h"

#include <functional>

class CStoredForms;

struct CutOffStores
{
    long rows = 0;     // stores found in flight
    long recorded = 0; // copies put in place, recorded now
    long undone = 0;   // nothing put in place: rows undone
    long unsure = 0;   // left in flight, stored again
};

// Looks at every store of the record in flight; the destination ends with a
// backslash, the password is the profile's. `mayGoOn` is asked before each
// copy (false leaves the rest in flight). The record's rows change in the
// caller's transaction. Database errors throw CSqlException.
CutOffStores RecoverCutOffStores(CStoredForms& record, const CString& destination,
                                 const char* password, const std::function<bool()>& mayGoOn);

#endif
