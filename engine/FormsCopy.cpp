#include "engine/FormsCopy.h"

#include "engine/FileSystem.h"
#include "engine/SqlDB.h"
#include "engine/StoredFile.h"
#include "engine/StoredForms.h"
#include "foundation/Exception.h"
#include "foundation/File.h"

#include <cstring>
#include <memory>

namespace
{
constexpr DWORD kComparePiece = 1u << 16;

// Whether two files hold the same bytes; false when either cannot be read.
bool SameBytes(const char* one, const char* other)
{
    try
    {
        CFile first;
        CFile second;
        first.Open(one, CFile::modeRead | CFile::shareRead | CFile::shareWrite);
        second.Open(other, CFile::modeRead | CFile::shareRead | CFile::shareWrite);
        DWORD firstHigh = 0;
        DWORD secondHigh = 0;
        if (first.GetLength(&firstHigh) != second.GetLength(&secondHigh) || firstHigh != secondHigh)
            return false;
        std::unique_ptr<char[]> a(new char[kComparePiece]);
        std::unique_ptr<char[]> b(new char[kComparePiece]);
        for (;;)
        {
            const DWORD n = ReadFull(first, a.get(), kComparePiece);
            if (ReadFull(second, b.get(), kComparePiece) != n ||
                std::memcmp(a.get(), b.get(), n) != 0)
                return false;
            if (n < kComparePiece)
                return true;
        }
    }
    catch (CException&)
    {
        return false;
    }
}
} // namespace

CString GetFormsCopyPath(const char* destination)
{
    return CString(destination) + "Settings" + "\\FormsCopy.prb";
}

CopyKeeping KeepGoodFormsCopy(const char* destination)
{
    const CString record = GetFormsFilePath(destination);
    const CString copy = GetFormsCopyPath(destination);
    // By the bytes, not the times (another machine's clock may have written
    // the copy "after" the record): a run that changed nothing copies and
    // flushes nothing.
    if (SameBytes(record, copy))
        return CopyKeeping::Kept;
    // Every row the copy holds must be in the record, but for copies gone
    // from the tree (the clean-up deleted them): the copy is what a record
    // lost or damaged is made again from.
    if (FileExists(copy))
    {
        try
        {
            CSqlDB db;
            db.Open(record);
            db.Execute(CString("ATTACH DATABASE '") + SqlEscapeQuotes(copy) + "' AS kept;");
            CSqlQuery lost = db.Query("SELECT path FROM kept.stored_copy WHERE key NOT IN "
                                      "(SELECT key FROM main.stored_copy);");
            for (; !lost.IsEof(); lost.NextRow())
            {
                if (::GetFileAttributesA(CString(destination) + lost.GetFieldText(0)) !=
                    INVALID_FILE_ATTRIBUTES)
                    return CopyKeeping::RecordLacksRows;
            }
        }
        catch (const CSqlException&)
        {
            // A copy that cannot be read holds nothing to keep.
        }
    }
    // Written beside the copy and put in its place whole, flushed first, as
    // a stored copy is: the copy is either the last good record or the one
    // before it, never a part of one.
    return StoreFile(record, copy, 0, 0, "") ? CopyKeeping::Made : CopyKeeping::Failed;
}
