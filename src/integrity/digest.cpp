#include "integrity/digest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

namespace ov::integrity {
namespace {

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Fetched once: an explicit fetch spares every digest the implicit provider lookup.
const EVP_MD* Sha256() {
    static const EVP_MD* md = [] {
        EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? static_cast<const EVP_MD*>(fetched) : EVP_sha256();
    }();
    return md;
}

}  // namespace

OV_STATUSCODE Sha256Stream(std::FILE* stream, unsigned char* out, unsigned int& bytesRead,
                           int& readErrno) {
    bytesRead = 0;
    readErrno = 0;
    unsigned char chunk[kFileChunk];
    std::size_t n = std::fread(chunk, 1, sizeof chunk, stream);
    if (n == 0 || std::ferror(stream) != 0) return OV_E_INVALID_PARAMETER;

    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), Sha256(), nullptr) != 1) return OV_E_FAIL;
    while (n != 0) {
        if (EVP_DigestUpdate(ctx.get(), chunk, n) != 1) return OV_E_FAIL;
        bytesRead += static_cast<unsigned int>(n);
        if (std::ferror(stream) != 0) break;
        n = std::fread(chunk, 1, sizeof chunk, stream);
    }
    const bool failed = std::ferror(stream) != 0;
    if (failed) readErrno = errno;
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) return OV_E_FAIL;
    return failed ? OV_E_FAIL : OV_S_OK;
}

bool Sha256Buffer(const unsigned char* data, std::size_t length, unsigned char* out) {
    unsigned int len = 0;
    static const unsigned char kNothing = 0;
    return EVP_Digest(data != nullptr ? data : &kNothing, length, out, &len, Sha256(), nullptr) ==
           1;
}

std::string HexLower(const unsigned char* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(length * 2, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return text;
}

}  // namespace ov::integrity
