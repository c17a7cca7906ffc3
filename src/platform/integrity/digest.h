#pragma once
// Message digests as the system's cryptography gives them.
#include <cstddef>

namespace ov::platform {

enum class DigestAlgorithm { Sha1, Sha256 };

constexpr std::size_t kMaxDigestLength = 32;

constexpr std::size_t DigestLength(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::Sha1 ? 20 : 32;
}

// One digest computed piece by piece: Init, any number of Update, one Final. Each step returns
// false when the system refuses it; a digest that failed a step stays failed.
class Digest {
public:
    Digest() = default;
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    bool Init(DigestAlgorithm algorithm);
    bool Update(const void* data, std::size_t length);
    // Writes DigestLength(algorithm) bytes to `out`.
    bool Final(unsigned char* out);

private:
    void Release();
    DigestAlgorithm m_algorithm = DigestAlgorithm::Sha256;
    void* m_state = nullptr;  // the system's digest context
};

// The digest of one buffer, DigestLength(algorithm) bytes to `out`; false when refused.
bool DigestBuffer(DigestAlgorithm algorithm, const void* data, std::size_t length,
                  unsigned char* out);

}  // namespace ov::platform
