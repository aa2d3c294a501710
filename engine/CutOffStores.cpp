#include "engine/CutOffStores.h"

#include "engine/DestinationTree.h"
#include "engine/FileSystem.h"
#include "engine/StoredFile.h"
#include "engine/StoredForms.h"
#include "engine/TransferEnds.h"

namespace
{
enum class Verdict
{
    Placed,
    NotPlaced,
    Unsure,
};

bool Rewind(CFile& file)
{
    LARGE_INTEGER start = {};
    return ::SetFilePointerEx(file.GetHandle(), start, nullptr, FILE_BEGIN) != FALSE;
}

// Whether the copy may be decoded in the form: not when it is encrypted and
// the profile has no password, or one the record knows is another.
bool MayDecode(CStoredForms& record, const StoredForm& form, const char* password)
{
    return !form.encrypt ||
           (password != nullptr && password[0] != 0 && !record.PasswordDiffers(form, password));
}

Verdict Weigh(CStoredForms& record, const StoredCopyRow& row, CTransferSource& copy,
              const char* password, ContentCheck& held)
{
    const FILETIME copyTime = copy.GetInfo().ftLastWriteTime;
    // The earlier copy by the time it carries, when the new one would carry
    // another.
    if (CarriesEarlierCopysTime(row, copyTime))
        return Verdict::NotPlaced;
    CFile& file = copy.GetFile();
    ContentCheck decoded;
    if (row.hasCurrent && row.current.checked && MayDecode(record, row.current.form, password) &&
        CheckStoredCopy(file, row.current.form.compress, row.current.form.encrypt, password,
                        decoded) &&
        decoded == row.current.check)
        return Verdict::NotPlaced;
    // The new copy: whole in its form, and carrying its source's time (a
    // dump, written ahead without a stamp, by its form alone).
    if (!MayDecode(record, row.ahead.form, password) || !Rewind(file) ||
        (!row.ahead.stamp.IsEmpty() && !CarriesWrittenAheadTime(row, copyTime)) ||
        !CheckStoredCopy(file, row.ahead.form.compress, row.ahead.form.encrypt, password, decoded))
        return Verdict::Unsure;
    // An uncompressed form holds any bytes: its length must be the source's.
    if (!row.ahead.form.compress && (!row.ahead.sizeKnown || decoded.size != row.ahead.size))
        return Verdict::Unsure;
    held = decoded;
    return Verdict::Placed;
}
} // namespace

CutOffStores RecoverCutOffStores(CStoredForms& record, const CString& destination,
                                 const char* password, const std::function<bool()>& mayGoOn)
{
    CutOffStores outcome;
    const std::vector<StoredCopyRow> rows = record.InFlight();
    outcome.rows = static_cast<long>(rows.size());
    if (rows.empty())
        return outcome;
    // On a drive each copy is opened through its held folder, never through
    // a link, and a copy (or a folder on its way) another user owns is never
    // taken for the store's: it stays in flight and is stored again. On the
    // network (the user's own share) by name.
    CDestinationTree tree("", nullptr);
    tree.SetMakesMissing(false);
    std::vector<BYTE> user;
    if (ReadProcessUser(user))
        tree.WeighOwnersFrom(destination, user.data());
    QuietErrorMode quiet;
    for (const StoredCopyRow& row : rows)
    {
        if (!mayGoOn())
        {
            outcome.unsure += outcome.rows - outcome.recorded - outcome.undone - outcome.unsure;
            break;
        }
        const CString path = destination + row.path;
        CTransferSource copy;
        const bool opened =
            IsNetworkLocation(path) ? copy.Open(path) : copy.OpenThrough(tree, path);
        if (!opened)
        {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            {
                record.Abandon(row.path);
                ++outcome.undone;
            }
            else
            {
                ++outcome.unsure;
            }
            continue;
        }
        ContentCheck held;
        switch (copy.IsFolder() ? Verdict::Unsure : Weigh(record, row, copy, password, held))
        {
        case Verdict::Placed:
            record.Record(row.path, row.ahead.form, &held, row.ahead.stamp);
            ++outcome.recorded;
            break;
        case Verdict::NotPlaced:
            record.Abandon(row.path);
            ++outcome.undone;
            break;
        case Verdict::Unsure:
            ++outcome.unsure;
            break;
        }
    }
    return outcome;
}
