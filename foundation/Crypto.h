// Key derivation and random bytes from the system's cryptography provider
// (bcrypt.dll), bound at run time like the other optional system functions:
// Windows 7 and later have everything used here. Without it every call
// answers false and leaves its output untouched; the callers say what they
// do then.
#ifndef BRINDLEWOX_FOUNDATION_CRYPTO_H
#define BRINDLEWOX_FOUNDATION_CRYPTO_H

#include "foundation/Base.h"

#include <cstddef>

// PBKDF2 with HMAC-SHA-256 (RFC 8018) over the password bytes and the salt,
// `rounds` iterations, into `keyLength` bytes of `key`. False when the
// provider is missing or refuses.
bool DerivePasswordKey(const void* password, size_t passwordLength, const BYTE* salt,
                       size_t saltLength, ULONGLONG rounds, BYTE* key, size_t keyLength);

// `length` bytes from the system's random number generator. False, with the
// buffer untouched, when the provider is missing or refuses.
bool MakeRandomBytes(BYTE* buffer, size_t length);

#endif
