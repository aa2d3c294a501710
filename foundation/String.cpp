/*
 * Implements a reference-counted ANSI string. Each block is a Header (refs, length, capacity)
 * followed by capacity+1 bytes of characters, and m_pchData points just past the header; a null
 * m_pchData is an empty string. Copies share one block and raise its count. Every change first
 * calls CopyBeforeWrite so the block is private, then AllocBuffer to size it. PointsInside detects
 * text taken from the string's own block, which is copied before the block can move or change. The
 * functions at the end convert between wide text and the process's ANSI code page.
 */
#include "foundation/String.h"

#include "foundation/Module.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <mbstring.h>
#include <mbctype.h>
#include <new>

const char CString::s_empty[1] = "";

namespace
{
// Where out-of-range writes through operator[] land: never inside a string.
thread_local char g_scratch;

// IS_INTRESOURCE is also true for a null pointer, so null is excluded here and handled as empty
// text instead of as resource id 0.
bool IsResourceId(const char* text)
{
    return text != nullptr && IS_INTRESOURCE(text);
}

// When value is below low the result is low, even if low exceeds high.
int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}
} // namespace

// --- blocks -------------------------------------------------------------------

int CString::RoundCapacity(int n)
{
    // The result is always greater than n, so AllocBuffer can reuse a block for any length below
    // its capacity. For example, 100 gives 128, and 600 gives (607 & ~7) + 8 = 608.
    if (n < 64)
        return 64;
    if (n < 128)
        return 128;
    if (n < 256)
        return 256;
    if (n < 320)
        return 320;
    if (n < 384)
        return 384;
    if (n < 448)
        return 448;
    if (n < 512)
        return 512;
    // Keeps n + 15 from overflowing in the rounding below.
    if (n > INT_MAX - 16)
        throw std::bad_alloc();
    return ((n + 7) & ~7) + 8;
}

// Lays out a header with one reference, length 0 and the given capacity, followed by an empty
// text, and returns the address of the characters.
char* CString::NewBlock(int capacity)
{
    // The global allocator: its failure handler (installed by the module
    // state) raises CMemoryException before anything is changed.
    void* raw = ::operator new(sizeof(Header) + static_cast<size_t>(capacity) + 1);
    Header* header = static_cast<Header*>(raw);
    header->refs = 1;
    header->length = 0;
    header->capacity = capacity;
    char* data = reinterpret_cast<char*>(header + 1);
    data[0] = 0;
    return data;
}

// The header sits just before the characters. Whoever drops the last reference frees the whole
// allocation from the header's address.
void CString::Release(char* data)
{
    if (data == nullptr)
        return;
    Header* header = reinterpret_cast<Header*>(data) - 1;
    if (InterlockedDecrement(&header->refs) == 0)
        ::operator delete(header);
}

// Only a block shared by two or more strings is copied. The new block's capacity is rounded up
// from the old capacity, and only this string's reference to the old block is released.
void CString::CopyBeforeWrite()
{
    if (m_pchData == nullptr || GetHeader()->refs < 2)
        return;
    Header* old = GetHeader();
    char* data = NewBlock(RoundCapacity(old->capacity));
    memcpy(data, m_pchData, static_cast<size_t>(old->length) + 1);
    reinterpret_cast<Header*>(data)[-1].length = old->length;
    Release(m_pchData);
    m_pchData = data;
}

// Sets the length to n and writes the terminator at n. A block with capacity above n is reused in
// place, so callers first make it private (CopyBeforeWrite) or drop it (GetBuffer). With keep, the
// old text and terminator go into the new block; for example, length 10 in a block of 64 grown to
// 70 copies 11 bytes into a block of 128.
void CString::AllocBuffer(int n, bool keep)
{
    if (m_pchData != nullptr && n < GetHeader()->capacity)
    {
        GetHeader()->length = n;
        m_pchData[n] = 0;
        return;
    }
    char* data = NewBlock(RoundCapacity(n));
    if (keep && m_pchData != nullptr)
        memcpy(data, m_pchData, static_cast<size_t>(GetHeader()->length) + 1);
    reinterpret_cast<Header*>(data)[-1].length = n;
    data[n] = 0;
    Release(m_pchData);
    m_pchData = data;
}

// The range includes the byte at capacity, where the terminator of a full block sits.
bool CString::PointsInside(const char* text) const
{
    if (m_pchData == nullptr || text == nullptr)
        return false;
    return text >= m_pchData && text <= m_pchData + GetHeader()->capacity;
}

// --- construction and assignment ------------------------------------------------

CString::CString(const char* text, int length) : m_pchData(nullptr)
{
    if (IsResourceId(text))
        LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
    else
        AssignText(text, length);
}

// A negative count gives an empty string. AllocBuffer has already written the terminator after the
// repeated characters.
CString::CString(char ch, int count) : m_pchData(nullptr)
{
    if (count < 0)
        count = 0;
    AllocBuffer(count, false);
    memset(m_pchData, ch, static_cast<size_t>(count));
}

CString::CString(HWND window) : m_pchData(nullptr)
{
    GetWindowText(window);
}

// An empty source is not shared: this string then holds no block at all.
CString::CString(const CString& other) : m_pchData(nullptr)
{
    if (other.m_pchData != nullptr && other.GetHeader()->length > 0)
    {
        InterlockedIncrement(&other.GetHeader()->refs);
        m_pchData = other.m_pchData;
    }
}

CString::~CString()
{
    Release(m_pchData);
}

CString& CString::operator=(const CString& other)
{
    // Take the new reference before letting go of the old block, so that a
    // self-assignment or two strings on one block stay intact.
    char* data = other.m_pchData;
    if (data != nullptr)
        InterlockedIncrement(&other.GetHeader()->refs);
    Release(m_pchData);
    m_pchData = data;
    return *this;
}

CString& CString::operator=(const char* text)
{
    if (IsResourceId(text))
        LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
    else
        AssignText(text, -1);
    return *this;
}

// A null text counts as empty, and a negative length is measured with strlen.
void CString::AssignText(const char* text, int length)
{
    if (text == nullptr)
        text = s_empty;
    if (length < 0)
        length = static_cast<int>(strlen(text));
    if (PointsInside(text))
    {
        // The text lives in our own block, which may move below.
        CString copy(text, length);
        // The copy owns a separate block, so this second call takes the normal path below.
        AssignText(copy.m_pchData ? copy.m_pchData : s_empty, length);
        return;
    }
    // The old text is not kept (keep is false); only the new text is copied in.
    CopyBeforeWrite();
    AllocBuffer(length, false);
    memcpy(m_pchData, text, static_cast<size_t>(length));
    m_pchData[length] = 0;
}

// --- reading ------------------------------------------------------------------

int CString::GetLength() const
{
    return m_pchData ? GetHeader()->length : 0;
}

// An index outside the text reads as 0.
char CString::operator[](int index) const
{
    if (index < 0 || index >= GetLength())
        return 0;
    return m_pchData[index];
}

// An index outside the text, or a string with no block, gets the thread's scratch byte, which is
// reset to 0 on each such call.
char& CString::operator[](int index)
{
    if (m_pchData == nullptr || index < 0 || index >= GetLength())
    {
        g_scratch = 0;
        return g_scratch;
    }
    return m_pchData[index];
}

// _mbscmp compares by multibyte characters of the current code page.
bool CString::operator==(const CString& other) const
{
    if (this == &other)
        return true;
    if (m_pchData == nullptr || other.m_pchData == nullptr)
        return false;
    return _mbscmp(reinterpret_cast<const unsigned char*>(m_pchData),
                   reinterpret_cast<const unsigned char*>(other.m_pchData)) == 0;
}

bool CString::operator==(const char* text) const
{
    if (m_pchData == nullptr || text == nullptr)
        return false;
    return _mbscmp(reinterpret_cast<const unsigned char*>(m_pchData),
                   reinterpret_cast<const unsigned char*>(text)) == 0;
}

// A null text is compared as empty. The result is negative, zero or positive, as _mbsicmp gives.
int CString::CompareNoCase(const char* text) const
{
    const char* own = *this;
    return _mbsicmp(reinterpret_cast<const unsigned char*>(own),
                    reinterpret_cast<const unsigned char*>(text ? text : s_empty));
}

// Compares byte by byte, and a negative start counts as 0.
int CString::Find(char ch, int start) const
{
    int length = GetLength();
    if (start < 0)
        start = 0;
    for (int i = start; i < length; ++i)
    {
        if (m_pchData[i] == ch)
            return i;
    }
    return -1;
}

// With an empty sub, the result is start itself, as long as start is within the text. For example,
// with "hello" and "lo" the loop checks offsets start through 3.
int CString::Find(const char* sub, int start) const
{
    if (sub == nullptr)
        return -1;
    int length = GetLength();
    int subLength = static_cast<int>(strlen(sub));
    if (start < 0)
        start = 0;
    if (start > length - subLength)
        return -1;
    for (int i = start; i <= length - subLength; ++i)
    {
        if (memcmp(m_pchData + i, sub, static_cast<size_t>(subLength)) == 0)
            return i;
    }
    return -1;
}

int CString::ReverseFind(char ch) const
{
    for (int i = GetLength() - 1; i >= 0; --i)
    {
        if (m_pchData[i] == ch)
            return i;
    }
    return -1;
}

CString CString::Left(int count) const
{
    return Mid(0, Clamp(count, 0, GetLength()));
}

// Index and count are clamped to the text, and a negative count means "to the end". For example,
// with length 5, Mid(3, -1) gives 2 characters and Mid(7, 2) gives an empty string.
CString CString::Mid(int index, int count) const
{
    int length = GetLength();
    index = Clamp(index, 0, length);
    if (count < 0)
        count = length - index;
    count = Clamp(count, 0, length - index);
    return CString(m_pchData ? m_pchData + index : s_empty, count);
}

// For example, Right(2) of "hello" is Mid(3, 2), "lo".
CString CString::Right(int count) const
{
    int length = GetLength();
    count = Clamp(count, 0, length);
    return Mid(length - count, count);
}

// Returns the position after the separator, or 0 when no field is left. For example, "a,b" from 0
// gives "a" and returns 2. From 2 it gives "b" and returns 4, and a call from 4 returns 0. A field
// that reaches the end returns length + 1, so the next call ends.
int CString::Tokenize(char separator, int position, CString& field) const
{
    int length = GetLength();
    if (length == 0 || position < 0 || position >= length)
        return 0;
    int end = position;
    while (end < length && m_pchData[end] != separator)
    {
        // One multi-byte character at a time: a trail byte equal to the
        // separator does not split a character.
        const char* next = CharNextA(m_pchData + end);
        int step = static_cast<int>(next - (m_pchData + end));
        end += step > 0 ? step : 1;
    }
    // A lead byte in the last position can step past the end.
    if (end > length)
        end = length;
    field = Mid(position, end - position);
    return end + 1;
}

// --- changing -------------------------------------------------------------------

void CString::Append(const char* text, int length)
{
    // A zero or negative length appends nothing, even if the text is not empty.
    if (length <= 0)
        return;
    // Text from our own block could be moved by AllocBuffer, so it is copied first.
    if (PointsInside(text))
    {
        CString copy(text, length);
        Append(copy.m_pchData, length);
        return;
    }
    CopyBeforeWrite();
    int oldLength = GetLength();
    // Keeps the new length within the range RoundCapacity accepts.
    if (length > INT_MAX - 16 - oldLength)
        throw std::bad_alloc();
    AllocBuffer(oldLength + length, true);
    memcpy(m_pchData + oldLength, text, static_cast<size_t>(length));
    m_pchData[oldLength + length] = 0;
}

CString& CString::operator+=(const CString& other)
{
    // A copy keeps the other's block alive while ours may move (s += s).
    CString keep(other);
    Append(keep.m_pchData, keep.GetLength());
    return *this;
}

// A resource id loads its string and appends it; a null text appends nothing.
CString& CString::operator+=(const char* text)
{
    if (!IsResourceId(text) && text != nullptr)
        Append(text, static_cast<int>(strlen(text)));
    else if (text != nullptr)
        *this += CString(text);
    return *this;
}

CString& CString::operator+=(char ch)
{
    Append(&ch, 1);
    return *this;
}

void CString::AppendNumber(int number)
{
    // Digits from the unsigned magnitude: negating INT_MIN would overflow.
    char digits[16];
    // Sixteen bytes hold INT_MIN's eleven characters and the terminator. For example, -45 writes
    // "45" from the right, then '-'.
    int pos = static_cast<int>(sizeof(digits));
    digits[--pos] = 0;
    unsigned int magnitude = number < 0 ? 0u - static_cast<unsigned int>(number)
                                        : static_cast<unsigned int>(number);
    do
    {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        digits[--pos] = '-';
    Append(digits + pos, static_cast<int>(sizeof(digits)) - 1 - pos);
}

CString operator+(const CString& left, const CString& right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, const char* right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(const char* left, const CString& right)
{
    CString result(left);
    result += right;
    return result;
}

// Uses the repeat constructor to build a one-character string.
CString operator+(char left, const CString& right)
{
    CString result(left, 1);
    result += right;
    return result;
}

int CString::Insert(int index, char ch)
{
    // A zero ch makes an empty text, so nothing is inserted.
    char text[2] = {ch, 0};
    return Insert(index, text);
}

// Returns the new length. A null or empty text leaves the string unchanged, and the index is
// clamped to the text. For example, inserting "XY" at 1 in "abc" moves "bc" and its terminator to
// offset 3 and gives "aXYbc", length 5.
int CString::Insert(int index, const char* text)
{
    if (text == nullptr || *text == 0)
        return GetLength();
    int added = static_cast<int>(strlen(text));
    if (PointsInside(text))
    {
        CString copy(text, added);
        return Insert(index, copy.m_pchData);
    }
    int oldLength = GetLength();
    index = Clamp(index, 0, oldLength);
    if (added > INT_MAX - 16 - oldLength)
        throw std::bad_alloc();
    CopyBeforeWrite();
    AllocBuffer(oldLength + added, true);
    memmove(m_pchData + index + added, m_pchData + index,
            static_cast<size_t>(oldLength - index) + 1);
    memcpy(m_pchData + index, text, static_cast<size_t>(added));
    return oldLength + added;
}

// An index outside the text, or a count of zero or less, changes nothing; a count that reaches
// past the end is cut. For example, "abcdef" with Delete(2, 10) removes 4 characters, leaving
// "ab".
int CString::Delete(int index, int count)
{
    int length = GetLength();
    if (index < 0 || index >= length || count <= 0)
        return length;
    count = Clamp(count, 0, length - index);
    CopyBeforeWrite();
    memmove(m_pchData + index, m_pchData + index + count,
            static_cast<size_t>(length - index - count) + 1);
    GetHeader()->length = length - count;
    return length - count;
}

// Only shortens: a length that is negative, or not below the current length, is ignored.
void CString::Truncate(int length)
{
    if (m_pchData == nullptr || length < 0 || length >= GetLength())
        return;
    CopyBeforeWrite();
    GetHeader()->length = length;
    m_pchData[length] = 0;
}

// The block is kept (privately) with an empty text, not released.
void CString::Empty()
{
    if (m_pchData == nullptr)
        return;
    CopyBeforeWrite();
    GetHeader()->length = 0;
    m_pchData[0] = 0;
}

// Trailing whitespace is found first, then leading, and what is left is moved to the front. For
// example, "  ab " gives end 4 and start 2, so the result is "ab".
CString& CString::Trim()
{
    int length = GetLength();
    if (length == 0)
        return *this;
    int end = length;
    while (end > 0 && _ismbcspace(static_cast<unsigned char>(m_pchData[end - 1])))
        --end;
    int start = 0;
    while (start < end && _ismbcspace(static_cast<unsigned char>(m_pchData[start])))
        ++start;
    if (start == 0 && end == length)
        return *this;
    CopyBeforeWrite();
    memmove(m_pchData, m_pchData + start, static_cast<size_t>(end - start));
    m_pchData[end - start] = 0;
    GetHeader()->length = end - start;
    return *this;
}

// Changes each byte through the C runtime's toupper, after making the block private.
void CString::MakeUpper()
{
    CopyBeforeWrite();
    for (int i = 0; i < GetLength(); ++i)
        m_pchData[i] = static_cast<char>(toupper(static_cast<unsigned char>(m_pchData[i])));
}

void CString::MakeLower()
{
    CopyBeforeWrite();
    for (int i = 0; i < GetLength(); ++i)
        m_pchData[i] = static_cast<char>(tolower(static_cast<unsigned char>(m_pchData[i])));
}

// When both characters are the same, nothing is done and the block is not copied.
int CString::Replace(char oldChar, char newChar)
{
    if (oldChar == newChar)
        return 0;
    CopyBeforeWrite();
    int replaced = 0;
    for (int i = 0; i < GetLength(); ++i)
    {
        if (m_pchData[i] == oldChar)
        {
            m_pchData[i] = newChar;
            ++replaced;
        }
    }
    return replaced;
}

// --- formatting and system texts -----------------------------------------------

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// A null format empties the string.
void CString::FormatV(const char* format, va_list args)
{
    if (format == nullptr)
    {
        Empty();
        return;
    }
    char buffer[4096];
    va_list again;
    // wvsprintfA consumes args, so a copy is kept for the second pass.
    va_copy(again, args);
    wvsprintfA(buffer, format, args);
    buffer[sizeof(buffer) - 1] = 0;
    // wvsprintfA's return value is not the length it wrote (Wine gives 1024
    // for 1,023 characters written): measure the text itself.
    int length = static_cast<int>(strlen(buffer));
    // A text shorter than 1,023 characters cannot have been cut at wvsprintfA's limit, so it is
    // complete.
    if (length < 1023)
    {
        AssignText(buffer, length);
        va_end(again);
        return;
    }
    // wvsprintfA stops at 1,024 characters. The runtime's formatter knows
    // the same conversions (and more), so it gives the whole text.
    va_list measure;
    va_copy(measure, again);
    int needed = _vscprintf(format, measure);
    va_end(measure);
    // When the runtime cannot measure the text, the cut text is kept.
    if (needed < 0)
    {
        AssignText(buffer, length);
        va_end(again);
        return;
    }
    CString whole;
    // GetBuffer(needed) makes room for needed characters plus the terminator that _vsnprintf
    // writes.
    char* out = whole.GetBuffer(needed);
    _vsnprintf(out, static_cast<size_t>(needed) + 1, format, again);
    out[needed] = 0;
    va_end(again);
    *this = whole;
}

// Returns false when the string is missing or empty, leaving this string empty.
bool CString::LoadString(UINT id)
{
    HINSTANCE module = GetModuleState()->GetResourceHandle();
    char buffer[256];
    int count = ::LoadStringA(module, id, buffer, sizeof(buffer));
    // A count of 255 fills the buffer, so the text may have been cut. For example, a 300-character
    // string returns 255 here, then 300 with size 512, below 511.
    if (count < static_cast<int>(sizeof(buffer)) - 1)
    {
        AssignText(buffer, count > 0 ? count : 0);
        return count > 0;
    }
    // The buffer may have been too small: read straight into our own block,
    // 256 bytes larger each time, until the text fits with room to spare.
    for (int size = 512;; size += 256)
    {
        CString grown;
        char* data = grown.GetBuffer(size - 1);
        count = ::LoadStringA(module, id, data, size);
        if (count < size - 1)
        {
            grown.Truncate(count > 0 ? count : 0);
            *this = grown;
            return count > 0;
        }
    }
}

void CString::FormatErrorMessage(DWORD code)
{
    // Code 0 stands for the calling thread's last error.
    if (code == 0)
        code = GetLastError();
    char* text = nullptr;
    // No insert arguments are passed, so inserts must stay as they are:
    // without FORMAT_MESSAGE_IGNORE_INSERTS a text with %1 reads garbage.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 1024, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length > 0 && text != nullptr)
    {
        AssignText(text, static_cast<int>(length));
        LocalFree(text);
        return;
    }
    if (text != nullptr)
        LocalFree(text);
    // When no system message exists, a plain text with the number is used instead.
    Format("Error %ld occured.", static_cast<long>(code));
}

// Returns the number of characters copied. The old text is dropped even when the window has no
// text.
int CString::GetWindowText(HWND window)
{
    int length = GetWindowTextLengthA(window);
    if (length < 0)
        length = 0;
    char* data = GetBuffer(length);
    int copied = ::GetWindowTextA(window, data, length + 1);
    // The length asked for may be larger than the text (the system allows
    // it): keep only what was copied.
    if (copied < 0)
        copied = 0;
    Truncate(copied);
    return copied;
}

CString& CString::AssignWindowText(HWND window)
{
    GetWindowText(window);
    return *this;
}

// Drops the current text (and any sharing) and makes a private block of length n. Only the first
// byte and the byte at n are zeroed; the caller fills the rest and shortens the string with
// Truncate.
char* CString::GetBuffer(int n)
{
    if (n < 0)
        n = 0;
    Release(m_pchData);
    m_pchData = nullptr;
    AllocBuffer(n, false);
    return m_pchData;
}

namespace
{
// The flags that keep a conversion from choosing look-alikes: UTF-8 and the
// other code pages without best-fit tables take none (the call fails with
// them), and lose no character anyway.
DWORD NoBestFitFlags(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == CP_UTF7 ? 0 : WC_NO_BEST_FIT_CHARS;
}
} // namespace

// Succeeds only when the text converts with no default character and converts back to the same
// wide text. On failure, `text` is left unchanged.
bool WideToAnsiExact(const wchar_t* wide, CString& text)
{
    if (wide == nullptr)
        return false;
    // Plain ASCII is itself in every ANSI code page, both ways: the common
    // name needs none of the round trip below (four calls a name, a tenth
    // of a listing's time under Wine).
    size_t ascii = 0;
    while (wide[ascii] != 0 && wide[ascii] < 0x80)
        ++ascii;
    if (wide[ascii] == 0)
    {
        try
        {
            CString narrow;
            char* out = narrow.GetBuffer(static_cast<int>(ascii));
            for (size_t i = 0; i < ascii; ++i)
                out[i] = static_cast<char>(wide[i]);
            text = narrow;
        }
        catch (...)
        {
            return false; // only the allocation can fail: `text` stays as it was
        }
        return true;
    }
    const UINT codePage = ::GetACP();
    const DWORD flags = NoBestFitFlags(codePage);
    BOOL usedDefault = FALSE;
    // The used-default flag is passed only with WC_NO_BEST_FIT_CHARS; UTF-8 and UTF-7 conversions
    // must be given a null pointer here.
    BOOL* const used = flags != 0 ? &usedDefault : nullptr;
    const int length = ::WideCharToMultiByte(codePage, flags, wide, -1, nullptr, 0, nullptr, used);
    if (length <= 0 || usedDefault)
        return false;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (::WideCharToMultiByte(codePage, flags, wide, -1, &bytes[0], length, nullptr, used) != length ||
        usedDefault)
        return false;
    // Back again: a character the code page folds into another (or a
    // conversion that dropped one) gives another wide text.
    std::wstring back;
    if (!AnsiToWide(bytes.c_str(), back) || back != wide)
        return false;
    try
    {
        // length counts the terminator, which CString adds itself.
        text = CString(bytes.c_str(), length - 1);
    }
    catch (...)
    {
        // Only the allocation can fail here: `text` stays as it was.
        return false;
    }
    return true;
}

// Allows lossy conversion: characters the code page lacks become its default character. The result
// is empty for a null or unconvertible text.
CString WideToAnsiReadable(const wchar_t* wide)
{
    CString text;
    if (wide == nullptr)
        return text;
    const UINT codePage = ::GetACP();
    const DWORD flags = NoBestFitFlags(codePage);
    const int length = ::WideCharToMultiByte(codePage, flags, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return text;
    char* data = text.GetBuffer(length - 1);
    const int written = ::WideCharToMultiByte(codePage, flags, wide, -1, data, length, nullptr, nullptr);
    text.Truncate(written > 0 ? written - 1 : 0);
    return text;
}

// MB_ERR_INVALID_CHARS makes any byte sequence invalid in the code page fail the call. The result
// is built in a local and swapped in, so `wide` changes only on success.
bool AnsiToWide(const char* text, std::wstring& wide)
{
    if (text == nullptr)
        return false;
    const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0)
        return false;
    std::wstring converted(static_cast<size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, &converted[0], length) != length)
        return false;
    // Drops the terminator that the measured length counts.
    converted.resize(static_cast<size_t>(length - 1));
    wide.swap(converted);
    return true;
}
