#include "engine/FormKeys.h"

#include "engine/StoredTree.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A key's character as the fast path folds it: ASCII letters to upper case.
inline char FoldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether a key is ASCII alone: folded by the C library's upper case.
bool IsAsciiKey(const char* text)
{
    for (; *text != 0; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80)
            return false;
    return true;
}
} // namespace

CString StoredFormKeyOfSource(const char* source)
{
    return StoredCopyPath("Files\\", source);
}

CString FoldedFormKey(const char* key)
{
    if (IsAsciiKey(key))
    {
        CString folded(key);
        folded.MakeUpper(); // the C library's: ASCII letters alone
        return folded;
    }
    // The file system folds every letter (NTFS by its table of upper-case
    // letters); the invariant upper case is that table's.
    const int wideLength = ::MultiByteToWideChar(CP_ACP, 0, key, -1, nullptr, 0);
    if (wideLength <= 0)
        return CString(key);
    std::vector<wchar_t> wide(static_cast<size_t>(wideLength));
    ::MultiByteToWideChar(CP_ACP, 0, key, -1, wide.data(), wideLength);
    std::vector<wchar_t> upper(static_cast<size_t>(wideLength));
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), wideLength,
                        upper.data(), wideLength, nullptr, nullptr, 0) == 0)
        upper = wide;
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, upper.data(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return CString(key);
    std::vector<char> folded(static_cast<size_t>(length));
    ::WideCharToMultiByte(CP_UTF8, 0, upper.data(), -1, folded.data(), length, nullptr, nullptr);
    return CString(folded.data());
}

namespace
{
// The hash of a folded key's text (FNV-1a).
ULONGLONG HashText(const char* text, size_t length)
{
    ULONGLONG hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    return hash;
}

// A key folded for the set: a key of ASCII alone is folded into the
// object's own buffer (one on the stack for any usual path) without an
// allocation, any other through FoldedFormKey. No buffer is kept per thread:
// under mingw's threads a thread-local object with a destructor can hold a
// lock that the process's exit then waits for.
class CFoldedText
{
public:
    explicit CFoldedText(const char* key)
    {
        const size_t length = std::strlen(key);
        if (IsAsciiKey(key))
        {
            char* into = length < sizeof m_small ? m_small : (m_large.resize(length), &m_large[0]);
            for (size_t i = 0; i < length; ++i)
                into[i] = FoldAscii(key[i]);
            m_text = into;
            m_length = length;
        }
        else
        {
            const CString folded = FoldedFormKey(key);
            m_large.assign(folded, static_cast<size_t>(folded.GetLength()));
            m_text = m_large.data();
            m_length = m_large.size();
        }
    }
    CFoldedText(const CFoldedText&) = delete;
    CFoldedText& operator=(const CFoldedText&) = delete;
    const char* Text() const { return m_text; }
    size_t Length() const { return m_length; }

private:
    char m_small[1024];
    std::string m_large;
    const char* m_text = m_small;
    size_t m_length = 0;
};
} // namespace

void CFoldedKeySet::Clear()
{
    m_text.clear();
    m_slots.clear();
    m_used = 0;
    m_present = 0;
}

size_t CFoldedKeySet::Find(const char* folded, size_t length, ULONGLONG hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask)
    {
        const Slot& slot = m_slots[i];
        if (!slot.used)
            return i;
        if (slot.hash == hash && slot.length == length &&
            std::memcmp(m_text.data() + slot.offset, folded, length) == 0)
            return i;
    }
}

void CFoldedKeySet::Grow()
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.resize(old.empty() ? 1024 : old.size() * 2);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old)
    {
        if (!slot.used)
            continue;
        size_t i = static_cast<size_t>(slot.hash) & mask;
        while (m_slots[i].used)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

ULONGLONG CFoldedKeySet::StampTag(const char* stamp)
{
    const ULONGLONG hash = HashText(stamp, std::strlen(stamp));
    return hash == kAnyStamp ? 1 : hash;
}

void CFoldedKeySet::AddFolded(const char* folded, ULONGLONG tag)
{
    // At most two thirds full, so that a probe ends soon.
    if ((m_used + 1) * 3 > m_slots.size() * 2)
        Grow();
    const size_t length = std::strlen(folded);
    const ULONGLONG hash = HashText(folded, length);
    Slot& slot = m_slots[Find(folded, length, hash)];
    if (!slot.used)
    {
        slot.used = true;
        slot.hash = hash;
        slot.offset = m_text.size();
        slot.length = length;
        m_text.append(folded, length);
        ++m_used;
    }
    slot.tag = tag;
    if (!slot.present)
    {
        slot.present = true;
        ++m_present;
    }
}

void CFoldedKeySet::Add(const char* key, ULONGLONG tag)
{
    AddFolded(FoldedFormKey(key), tag);
}

void CFoldedKeySet::Remove(const char* key)
{
    if (m_slots.empty())
        return;
    const CFoldedText folded(key);
    Slot& slot =
        m_slots[Find(folded.Text(), folded.Length(), HashText(folded.Text(), folded.Length()))];
    if (slot.used && slot.present)
    {
        slot.present = false;
        --m_present;
    }
}

bool CFoldedKeySet::Contains(const char* key, ULONGLONG tag) const
{
    if (m_slots.empty())
        return false;
    const CFoldedText folded(key);
    const Slot& slot =
        m_slots[Find(folded.Text(), folded.Length(), HashText(folded.Text(), folded.Length()))];
    return slot.used && slot.present && (slot.tag == kAnyStamp || slot.tag == tag);
}
