#include "engine/FileStamp.h"

#include <cstdlib>
#include <cstring>

CString FormatFileStamp(const SYSTEMTIME& lastWriteUtc, DWORD attributes, DWORD sizeLow)
{
    CString stamp;
    stamp.Format("%d%02d%02d%02d%02d%02d%03d-%d-%d", (int)lastWriteUtc.wYear,
                 (int)lastWriteUtc.wMonth, (int)lastWriteUtc.wDay, (int)lastWriteUtc.wHour,
                 (int)lastWriteUtc.wMinute, (int)lastWriteUtc.wSecond,
                 (int)lastWriteUtc.wMilliseconds, (int)attributes, (int)sizeLow);
    return stamp;
}

bool FormatFileRecordStamp(DWORD attributes, DWORD sizeLow, const FILETIME& lastWrite,
                           CString& stamp)
{
    SYSTEMTIME time;
    if (!FileTimeToSystemTime(&lastWrite, &time))
        return false;
    stamp = FormatFileStamp(time, attributes, sizeLow);
    return true;
}

bool MakeFileStamp(const char* path, CString& stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA record;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &record))
        return false;
    // A folder's record may carry a size on some file systems; its stamp has
    // always read 0 there.
    const DWORD sizeLow =
        (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : record.nFileSizeLow;
    return FormatFileRecordStamp(record.dwFileAttributes, sizeLow, record.ftLastWriteTime, stamp);
}

namespace
{
constexpr LONGLONG kTicksPerMs = 10000;
constexpr LONGLONG kTicksPerSecond = 1000 * kTicksPerMs;
// The first time a FAT volume can hold (1 January 1980, local time: a day's
// margin for the zone).
constexpr LONGLONG kFirstFatTime = 119600064000000000LL + 24 * 3600 * kTicksPerSecond;

LONGLONG Ticks(const FILETIME& time)
{
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                                 time.dwLowDateTime);
}
} // namespace

bool ParseStampTime(const char* stamp, FILETIME& lastWrite)
{
    // The year as many digits as it has, then 13 digits of month to
    // milliseconds, up to the first "-".
    const char* end = strchr(stamp, '-');
    const size_t digits = end != nullptr ? static_cast<size_t>(end - stamp) : 0;
    if (digits < 14 || digits > 18)
        return false;
    for (size_t i = 0; i < digits; ++i)
        if (stamp[i] < '0' || stamp[i] > '9')
            return false;
    const auto number = [stamp](size_t from, size_t count)
    {
        int value = 0;
        for (size_t i = from; i < from + count; ++i)
            value = value * 10 + (stamp[i] - '0');
        return value;
    };
    const size_t year = digits - 13;
    SYSTEMTIME time = {};
    time.wYear = static_cast<WORD>(number(0, year));
    time.wMonth = static_cast<WORD>(number(year, 2));
    time.wDay = static_cast<WORD>(number(year + 2, 2));
    time.wHour = static_cast<WORD>(number(year + 4, 2));
    time.wMinute = static_cast<WORD>(number(year + 6, 2));
    time.wSecond = static_cast<WORD>(number(year + 8, 2));
    time.wMilliseconds = static_cast<WORD>(number(year + 10, 3));
    FILETIME read;
    if (!SystemTimeToFileTime(&time, &read))
        return false;
    lastWrite = read;
    return true;
}

bool ParseStampSizeLow(const char* stamp, DWORD& sizeLow)
{
    // The size follows the last "-" that is not a sign: "...-32-10240" or,
    // 2 GB and more, "...-32--1294967296".
    const char* last = strrchr(stamp, '-');
    if (last == nullptr || last == stamp)
        return false;
    const char* size = last[-1] == '-' ? last : last + 1;
    if (size[0] == 0)
        return false;
    char* end = nullptr;
    const long value = strtol(size, &end, 10);
    if (end == size || *end != 0)
        return false;
    sizeLow = static_cast<DWORD>(value);
    return true;
}

bool StampTimeMatches(const char* stamp, const FILETIME& lastWrite)
{
    FILETIME stamped;
    if (!ParseStampTime(stamp, stamped))
        return true;
    const LONGLONG wanted = Ticks(stamped);
    // A time FAT cannot hold was never set on the copy there.
    if (wanted < kFirstFatTime)
        return true;
    // The stamp keeps milliseconds.
    const LONGLONG have = Ticks(lastWrite) / kTicksPerMs * kTicksPerMs;
    LONGLONG apart = have - wanted;
    if (apart < 0)
        apart = -apart;
    // FAT keeps two seconds and the local time: a copy there reads up to 2 s
    // off, and an hour off once daylight saving time began or ended since.
    constexpr LONGLONG kSlack = 2 * kTicksPerSecond;
    constexpr LONGLONG kHour = 3600 * kTicksPerSecond;
    return apart <= kSlack || (apart >= kHour - kSlack && apart <= kHour + kSlack);
}
