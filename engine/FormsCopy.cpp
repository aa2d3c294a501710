#include "engine/FormsCopy.h"

#include "engine/DestinationTree.h"
#include "engine/FileSystem.h"
#include "engine/RunDestination.h"
#include "engine/SqlDB.h"
#include "engine/StoredFile.h"
#include "engine/StoredForms.h"
#include "foundation/Exception.h"
#include "foundation/File.h"

#include <cstring>
#include <memory>
#include <optional>

namespace
{
constexpr DWORD kComparePiece = 1u << 16;
// The record's and its copy's names in the Settings folder.
constexpr const char* kRecordName = "Forms.prb";
constexpr const char* kCopyName = "FormsCopy.prb";

// Opens a file of the Settings folder to read: through the held folder
// (`folder`, its entry `name`) or, with none, by its path. Throws
// CFileException when it cannot be.
void OpenToRead(HANDLE folder, const char* name, const char* path, CFile& file)
{
    if (folder == nullptr)
        file.Open(path, CFile::modeRead | CFile::shareRead | CFile::shareWrite);
    else if (!CDestinationTree::OpenEntry(folder, name, GENERIC_READ, false, file))
        throw CFileException(::GetLastError());
}

// Whether the record and its copy hold the same bytes; false when either
// cannot be read.
bool SameBytes(HANDLE folder, const char* record, const char* copy)
{
    try
    {
        CFile first;
        CFile second;
        OpenToRead(folder, kRecordName, record, first);
        OpenToRead(folder, kCopyName, copy, second);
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
    return CString(destination) + "Settings\\" + kCopyName;
}

CopyKeeping KeepGoodFormsCopy(const char* destination, CRunDestination* held)
{
    const CString record = GetFormsFilePath(destination);
    const CString copy = GetFormsCopyPath(destination);
    const HANDLE folder = held != nullptr ? held->HeldSettings() : nullptr;
    if (held != nullptr && held->IsHeld() &&
        (folder == nullptr ||
         held->HoldJournal(kRecordName) == CRunDestination::FileVerdict::Refused ||
         held->ReadyForSqlite(kCopyName) == CRunDestination::FileVerdict::Refused))
        return CopyKeeping::Failed;
    // By the bytes, not the times (another machine's clock may have written
    // the copy "after" the record): a run that changed nothing copies and
    // flushes nothing.
    if (SameBytes(folder, record, copy))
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
    // before it, never a part of one. Through the held folder: made new
    // there with the user's descriptor, renamed relative to it.
    std::optional<CDestinationScope> scope;
    if (folder != nullptr)
        scope.emplace(*held->Tree());
    return StoreFile(record, copy, 0, 0, "") ? CopyKeeping::Made : CopyKeeping::Failed;
}
