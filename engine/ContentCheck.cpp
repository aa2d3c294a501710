/*
 * Computes the length and 64-bit XXH3 checksum of byte content, either of one whole block or as a
 * running check fed in order through CContentHasher, whose owned State holds XXH3's streaming
 * state, and converts a checksum to and from 16 lower-case hex digits.
 */
#include "engine/ContentCheck.h"

#include <xxhash.h>
// After xxhash.h: XXH3's calls go through the dispatcher, which takes the
// widest vector instructions the processor has (the library built for
// x86-64 alone would use SSE2 on a machine with AVX2).
#include <xxh_x86dispatch.h>

#include <new>

struct CContentHasher::State
{
    XXH3_state_t* xxh;
};

CString ChecksumText(uint64_t checksum)
{
    static const char digits[] = "0123456789abcdef";
    char text[17];
    // Fills from the last digit back, low nibble first: 0x1f gives "000000000000001f".
    for (int i = 15; i >= 0; --i)
    {
        text[i] = digits[checksum & 15];
        checksum >>= 4;
    }
    text[16] = 0;
    return CString(text);
}

bool ParseChecksumText(const char* text, uint64_t& checksum)
{
    if (text == nullptr)
        return false;
    uint64_t value = 0;
    int i = 0;
    for (; text[i] != 0; ++i)
    {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        // Upper-case digits are refused, and a 17th digit is refused before the shift would push
        // out the top one.
        if (digit < 0 || i >= 16)
            return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    if (i != 16)
        return false;
    checksum = value;
    return true;
}

CContentHasher::CContentHasher() : m_state(new State{XXH3_createState()})
{
    if (m_state->xxh == nullptr)
    {
        // The destructor never runs when a constructor throws, so m_state is freed here.
        delete m_state;
        throw std::bad_alloc();
    }
    XXH3_64bits_reset(m_state->xxh);
}

CContentHasher::~CContentHasher()
{
    XXH3_freeState(m_state->xxh);
    delete m_state;
}

void CContentHasher::Add(const void* bytes, size_t count)
{
    // An empty add leaves both the state and m_size unchanged.
    if (count == 0)
        return;
    XXH3_64bits_update(m_state->xxh, bytes, count);
    m_size += count;
}

ContentCheck CContentHasher::Result() const
{
    ContentCheck check;
    check.size = m_size;
    // The digest leaves the state running, so later adds extend the same check.
    check.checksum = XXH3_64bits_digest(m_state->xxh);
    return check;
}

ContentCheck CheckOfBytes(const void* bytes, size_t count)
{
    ContentCheck check;
    check.size = count;
    check.checksum = XXH3_64bits(bytes, count);
    return check;
}
