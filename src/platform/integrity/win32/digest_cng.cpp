// Digests through the system's CNG. An algorithm provider is opened once per algorithm and
// shared by every digest (CNG allows that across threads); each digest owns its hash object
// and the memory CNG asks for it.
#include <windows.h>

#include <bcrypt.h>

#include <new>

#include "platform/integrity/digest.h"

namespace ov::platform {
namespace {

// A null handle marks an algorithm that could not be opened, and Init then fails. An objectLength
// of 0 makes Init pass no memory, which leaves the allocation to CNG.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    DWORD objectLength = 0;
};

Provider OpenProvider(LPCWSTR id) {
    Provider p;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&p.handle, id, nullptr, 0))) {
        p.handle = nullptr;
        return p;
    }
    DWORD got = 0;
    if (!BCRYPT_SUCCESS(BCryptGetProperty(p.handle, BCRYPT_OBJECT_LENGTH,
                                          reinterpret_cast<PUCHAR>(&p.objectLength),
                                          sizeof p.objectLength, &got, 0)))
        p.objectLength = 0;
    return p;
}

// Kept open for the life of the process.
const Provider& ProviderFor(DigestAlgorithm algorithm) {
    // The first call opens both providers, whichever algorithm it asks for. A failure is kept as
    // well: a null handle is not tried again later.
    static const Provider sha1 = OpenProvider(BCRYPT_SHA1_ALGORITHM);
    static const Provider sha256 = OpenProvider(BCRYPT_SHA256_ALGORITHM);
    return algorithm == DigestAlgorithm::Sha1 ? sha1 : sha256;
}

// CNG works inside object for as long as hash lives, so the two are freed together, hash first.
struct State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char* object = nullptr;
};

}  // namespace

Digest::~Digest() {
    Release();
}

// The order matters: destroying the hash still touches the object memory. Clearing m_state lets
// the destructor run after Final without freeing twice.
void Digest::Release() {
    auto* state = static_cast<State*>(m_state);
    if (state == nullptr) return;
    if (state->hash != nullptr) BCryptDestroyHash(state->hash);
    delete[] state->object;
    delete state;
    m_state = nullptr;
}

bool Digest::Init(DigestAlgorithm algorithm) {
    Release();
    m_algorithm = algorithm;
    const Provider& provider = ProviderFor(algorithm);
    if (provider.handle == nullptr) return false;
    auto* state = new (std::nothrow) State;
    if (state == nullptr) return false;
    // Stored before the steps that can fail, so that Release() can undo a half-built state; its
    // null members tell what was not made yet.
    m_state = state;
    if (provider.objectLength != 0) {
        state->object = new (std::nothrow) unsigned char[provider.objectLength];
        if (state->object == nullptr) {
            Release();
            return false;
        }
    }
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider.handle, &state->hash, state->object,
                                         provider.objectLength, nullptr, 0, 0))) {
        // No hash was created, so Release() must find null here and free only the memory.
        state->hash = nullptr;
        Release();
        return false;
    }
    return true;
}

bool Digest::Update(const void* data, std::size_t length) {
    auto* state = static_cast<State*>(m_state);
    if (state == nullptr) return false;
    // CNG takes 32-bit lengths: larger buffers go in pieces.
    const auto* p = static_cast<const unsigned char*>(data);
    // A length of 0 returns true without looking at the data. A buffer of 0xA0000000 bytes goes in
    // as 0x40000000, 0x40000000 and 0x20000000.
    while (length > 0) {
        const ULONG piece = length > 0x40000000U ? 0x40000000U : static_cast<ULONG>(length);
        if (!BCRYPT_SUCCESS(BCryptHashData(state->hash, const_cast<PUCHAR>(p), piece, 0))) {
            Release();
            return false;
        }
        p += piece;
        length -= piece;
    }
    return true;
}

bool Digest::Final(unsigned char* out) {
    auto* state = static_cast<State*>(m_state);
    if (state == nullptr) return false;
    // CNG wants the exact digest size, 20 bytes for SHA-1 or 32 for SHA-256, which is why Init
    // keeps the algorithm. The caller's buffer must have that room.
    const bool ok = BCRYPT_SUCCESS(
        BCryptFinishHash(state->hash, out, static_cast<ULONG>(DigestLength(m_algorithm)), 0));
    // A finished hash takes no more data, so the state goes whether or not the call succeeded.
    Release();
    return ok;
}

// Whichever step fails, the local digest's destructor frees what is left.
bool DigestBuffer(DigestAlgorithm algorithm, const void* data, std::size_t length,
                  unsigned char* out) {
    Digest digest;
    return digest.Init(algorithm) && (length == 0 || digest.Update(data, length)) &&
           digest.Final(out);
}

}  // namespace ov::platform
