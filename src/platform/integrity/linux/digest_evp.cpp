/*
 * Computes SHA-1 and SHA-256 digests through OpenSSL's EVP calls, streamed or in one go. A
 * streamed digest runs Init, then Update as often as needed, then Final, with the EVP context held
 * in m_state between the calls. Final and a failed Update both free the context, so further calls
 * return false until Init runs again.
 */
#include <openssl/evp.h>

#include "platform/integrity/digest.h"

namespace ov::platform {
namespace {

// Fetched once: an explicit fetch spares every digest the provider lookup of EVP_sha256().
const EVP_MD* Md(DigestAlgorithm algorithm) {
    static const EVP_MD* const sha1 = [] {
        const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        // A failed fetch falls back to the library's built-in method object, so the pointer is
        // still usable.
        return md != nullptr ? md : EVP_sha1();
    }();
    static const EVP_MD* const sha256 = [] {
        const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return md != nullptr ? md : EVP_sha256();
    }();
    return algorithm == DigestAlgorithm::Sha1 ? sha1 : sha256;
}

EVP_MD_CTX* Ctx(void* state) {
    return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

Digest::~Digest() {
    Release();
}

void Digest::Release() {
    EVP_MD_CTX_free(Ctx(m_state));
    m_state = nullptr;
}

bool Digest::Init(DigestAlgorithm algorithm) {
    Release();
    m_algorithm = algorithm;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return false;
    if (EVP_DigestInit_ex(ctx, Md(algorithm), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return false;
    }
    // Stored only after the init succeeded: a non-null m_state means a context ready for Update.
    m_state = ctx;
    return true;
}

bool Digest::Update(const void* data, std::size_t length) {
    if (m_state == nullptr) return false;
    if (EVP_DigestUpdate(Ctx(m_state), data, length) == 1) return true;
    Release();
    return false;
}

bool Digest::Final(unsigned char* out) {
    if (m_state == nullptr) return false;
    unsigned int len = 0;
    const bool ok =
        EVP_DigestFinal_ex(Ctx(m_state), out, &len) == 1 && len == DigestLength(m_algorithm);
    Release();
    return ok;
}

bool DigestBuffer(DigestAlgorithm algorithm, const void* data, std::size_t length,
                  unsigned char* out) {
    // Stands in for the null pointer an empty buffer may have; null goes with length 0 only.
    static const unsigned char kNothing = 0;
    unsigned int len = 0;
    return EVP_Digest(data != nullptr ? data : &kNothing, length, out, &len, Md(algorithm),
                      nullptr) == 1;
}

}  // namespace ov::platform
