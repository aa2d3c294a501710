/*
 * Checks that password key derivation reproduces the published PBKDF2-HMAC-SHA-256 vectors,
 * accepts an empty password, and leaves the output buffer untouched when a call is rejected. It
 * also checks that two random draws differ. The helpers turn bytes into lowercase hex text so
 * results compare as strings, and Derive reports a rejected call as "failed".
 */
#include "foundation/Crypto.h"
#include "tests/support/StoredFormReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
std::string Hex(const BYTE* bytes, size_t count)
{
    return reference::Hex(reference::Bytes(bytes, bytes + count));
}

std::string Derive(const std::string& password, const std::string& salt, ULONGLONG rounds,
                   size_t length)
{
    // The 64-byte buffer caps the length a test may ask for; the longest vector here needs 40.
    BYTE key[64] = {};
    if (!DerivePasswordKey(password.data(), password.size(),
                           reinterpret_cast<const BYTE*>(salt.data()), salt.size(), rounds, key,
                           length))
        return "failed";
    // Only the first length bytes are encoded, so 32 bytes give 64 hex characters.
    return Hex(key, length);
}
} // namespace

// The published PBKDF2-HMAC-SHA-256 vectors: the provider derives what every
// other implementation derives, so a check made here verifies anywhere.
TEST(Crypto, DerivesThePublishedKeys)
{
    EXPECT_EQ(Derive("password", "salt", 1, 32),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(Derive("password", "salt", 4096, 32),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    EXPECT_EQ(Derive("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40),
              "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
    // An empty password derives a key of its own, never a failure.
    EXPECT_NE(Derive("", "salt", 2, 32), "failed");
    EXPECT_NE(Derive("", "salt", 2, 32), Derive("password", "salt", 2, 32));

    // The 0x5A fill shows any write the rejected call makes to the buffer.
    BYTE untouched[8];
    std::memset(untouched, 0x5A, sizeof untouched);
    EXPECT_FALSE(DerivePasswordKey("x", 1, nullptr, 0, 0, untouched, sizeof untouched));
    for (BYTE b : untouched)
        EXPECT_EQ(b, 0x5A);
}

TEST(Crypto, RandomBytesDiffer)
{
    BYTE first[16] = {};
    BYTE second[16] = {};
    ASSERT_TRUE(MakeRandomBytes(first, sizeof first));
    ASSERT_TRUE(MakeRandomBytes(second, sizeof second));
    // Two independent 16-byte draws matching would point to a stuck source, not to chance.
    EXPECT_NE(Hex(first, sizeof first), Hex(second, sizeof second));
}
