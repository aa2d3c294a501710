// What a restore checks a decoded file against: the length of the original a
// stored copy was made from and a checksum of its bytes (xxHash's XXH3, 64
// bits), computed in the store's own pass over the source and recorded with
// the copy's form (engine/StoredForms.h). A restore computes both again in
// its pass over the decoded bytes and puts the file in place only when they
// are the recorded ones: a copy that is not what its record says (cut
// short, damaged, in another form or under another password than recorded)
// is never written out as if it were the file.
//
// The checksum finds damage and mix-ups, not tampering: anyone who can write
// the stored copies can write the record too.
#ifndef BRINDLEWOX_ENGINE_CONTENTCHECK_H
#define BRINDLEWOX_ENGINE_CONTENTCHECK_H

#include "foundation/Base.h"
#include "foundation/String.h"

#include <cstddef>
#include <cstdint>

struct ContentCheck
{
    uint64_t size = 0;
    uint64_t checksum = 0;

    bool operator==(const ContentCheck& other) const
    {
        return size == other.size && checksum == other.checksum;
    }
    bool operator!=(const ContentCheck& other) const { return !(*this == other); }
};

// The checksum as the record keeps it: 16 lower-case hex digits.
CString ChecksumText(uint64_t checksum);
// The checksum of its text; false, with `checksum` untouched, for anything
// but 16 hex digits.
bool ParseChecksumText(const char* text, uint64_t& checksum);

// The running check of bytes passed through in order.
class CContentHasher
{
public:
    CContentHasher();
    CContentHasher(const CContentHasher&) = delete;
    CContentHasher& operator=(const CContentHasher&) = delete;
    ~CContentHasher();

    void Add(const void* bytes, size_t count);
    // The length and checksum of everything added so far.
    ContentCheck Result() const;

private:
    struct State;
    State* m_state; // owned; XXH3's state, aligned as it needs
    uint64_t m_size = 0;
};

// The check of a whole block of bytes at once (tests, records).
ContentCheck CheckOfBytes(const void* bytes, size_t count);

#endif
