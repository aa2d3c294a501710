#include "engine/FormsCopy.h"

#include "engine/StoredFile.h"
#include "engine/StoredForms.h"

CString GetFormsCopyPath(const char* destination)
{
    return CString(destination) + "Settings" + "\\FormsCopy.prb";
}

bool KeepGoodFormsCopy(const char* destination)
{
    const CString record = GetFormsFilePath(destination);
    const CString copy = GetFormsCopyPath(destination);
    // A copy written after the record's last change, of its size, is that
    // record still: a run that changed nothing (the record's file untouched)
    // copies and flushes nothing. Written in the same tick of the file
    // system's clock is not after.
    WIN32_FILE_ATTRIBUTE_DATA recordInfo;
    WIN32_FILE_ATTRIBUTE_DATA copyInfo;
    if (::GetFileAttributesExA(record, GetFileExInfoStandard, &recordInfo) &&
        ::GetFileAttributesExA(copy, GetFileExInfoStandard, &copyInfo) &&
        !(copyInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        copyInfo.nFileSizeLow == recordInfo.nFileSizeLow &&
        copyInfo.nFileSizeHigh == recordInfo.nFileSizeHigh &&
        ::CompareFileTime(&copyInfo.ftLastWriteTime, &recordInfo.ftLastWriteTime) > 0)
        return true;
    // Written beside the copy and put in its place whole, flushed first, as
    // a stored copy is: the copy is either the last good record or the one
    // before it, never a part of one.
    return StoreFile(record, copy, 0, 0, "");
}
