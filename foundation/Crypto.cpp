/*
 * Binds bcrypt.dll's provider functions once, through a function-local static, and uses them to
 * derive PBKDF2 keys with HMAC-SHA-256 and to fill buffers with random bytes. Each public function
 * first checks that the entry points it needs are bound and that every length fits a ULONG. It
 * then works into a vector of its own and copies into the caller's buffer only after the provider
 * succeeded. The derived key's scratch copy is zeroed before returning.
 */
#include "foundation/Crypto.h"

#include "foundation/DllLoader.h"

#include <bcrypt.h>

#include <vector>

namespace
{
typedef NTSTATUS(WINAPI* OpenProviderFunction)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
typedef NTSTATUS(WINAPI* CloseProviderFunction)(BCRYPT_ALG_HANDLE, ULONG);
typedef NTSTATUS(WINAPI* DeriveFunction)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG,
                                         ULONGLONG, PUCHAR, ULONG, ULONG);
typedef NTSTATUS(WINAPI* RandomFunction)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// The provider's entry points, bound once for the life of the process.
struct Provider
{
    // Each entry point is looked up on its own; the callers test every pointer they use for null
    // before calling it.
    Provider() : library("bcrypt.dll")
    {
        open = library.GetFunction<OpenProviderFunction>("BCryptOpenAlgorithmProvider");
        close = library.GetFunction<CloseProviderFunction>("BCryptCloseAlgorithmProvider");
        derive = library.GetFunction<DeriveFunction>("BCryptDeriveKeyPBKDF2");
        random = library.GetFunction<RandomFunction>("BCryptGenRandom");
    }

    CDllLoader library;
    OpenProviderFunction open = nullptr;
    CloseProviderFunction close = nullptr;
    DeriveFunction derive = nullptr;
    RandomFunction random = nullptr;
};

const Provider& GetProvider()
{
    // Built on the first call only; C++11 makes this initialization thread-safe, so threads
    // calling first at the same time share one load.
    static const Provider provider;
    return provider;
}

bool Fits(size_t length)
{
    // Refused before any cast to ULONG, so no length is cut short; on a 64-bit build a size_t of
    // 0x100000000 would otherwise become 0.
    return length <= 0x7FFFFFFF;
}
} // namespace

bool DerivePasswordKey(const void* password, size_t passwordLength, const BYTE* salt,
                       size_t saltLength, ULONGLONG rounds, BYTE* key, size_t keyLength)
{
    const Provider& provider = GetProvider();
    if (!provider.open || !provider.close || !provider.derive || rounds == 0 ||
        !Fits(passwordLength) || !Fits(saltLength) || !Fits(keyLength))
        return false;
    BCRYPT_ALG_HANDLE hmac = nullptr;
    // A negative NTSTATUS is a failure; the HMAC flag makes the SHA-256 handle fit for PBKDF2's
    // keyed hash.
    if (provider.open(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
        return false;
    // Derived into a buffer of its own: the output is untouched on failure.
    std::vector<BYTE> derived(keyLength);
    // The provider takes non-const pointers but reads the password and salt
    // only. A password of no bytes still needs a pointer.
    BYTE none = 0;
    const NTSTATUS status = provider.derive(
        hmac, passwordLength ? static_cast<PUCHAR>(const_cast<void*>(password)) : &none,
        static_cast<ULONG>(passwordLength), saltLength ? const_cast<PUCHAR>(salt) : &none,
        static_cast<ULONG>(saltLength), rounds, derived.data(), static_cast<ULONG>(keyLength), 0);
    // Closed before the status is checked, so the handle is released on success and failure alike.
    provider.close(hmac, 0);
    if (status < 0)
        return false;
    std::copy(derived.begin(), derived.end(), key);
    SecureZeroMemory(derived.data(), derived.size());
    return true;
}

bool MakeRandomBytes(BYTE* buffer, size_t length)
{
    const Provider& provider = GetProvider();
    if (!provider.random || !Fits(length))
        return false;
    std::vector<BYTE> made(length);
    // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG lets the system pick the
    // generator, so no provider is opened here.
    if (provider.random(nullptr, made.data(), static_cast<ULONG>(length),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
        return false;
    std::copy(made.begin(), made.end(), buffer);
    return true;
}
