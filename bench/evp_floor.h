#pragma once

// The floor of sealing: OpenSSL's EVP AES-256-GCM over caller-owned buffers,
// with no allocation and no copy, and a counter nonce.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bw::bench {

class EvpGcm
{
public:
    EvpGcm() : m_ctx(EVP_CIPHER_CTX_new())
    {
        for (std::size_t i = 0; i < m_key.size(); ++i)
            m_key[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    ~EvpGcm() { EVP_CIPHER_CTX_free(m_ctx); }
    EvpGcm(const EvpGcm &) = delete;
    EvpGcm &operator=(const EvpGcm &) = delete;

    // Writes size bytes of ciphertext to out and the tag to tag; nonce gets
    // the nonce used.
    bool seal(const unsigned char *in, int size, unsigned char *out, unsigned char *nonce, unsigned char *tag)
    {
        ++m_counter;
        std::memset(nonce, 0, 12);
        std::memcpy(nonce, &m_counter, sizeof m_counter);
        int len = 0;
        return EVP_EncryptInit_ex(m_ctx, EVP_aes_256_gcm(), nullptr, m_key.data(), nonce) == 1
               && EVP_EncryptUpdate(m_ctx, out, &len, in, size) == 1
               && EVP_EncryptFinal_ex(m_ctx, out + len, &len) == 1
               && EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    }

    bool open(const unsigned char *in, int size, const unsigned char *nonce, unsigned char *tag, unsigned char *out)
    {
        int len = 0;
        return EVP_DecryptInit_ex(m_ctx, EVP_aes_256_gcm(), nullptr, m_key.data(), nonce) == 1
               && EVP_DecryptUpdate(m_ctx, out, &len, in, size) == 1
               && EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1
               && EVP_DecryptFinal_ex(m_ctx, out + len, &len) == 1;
    }

private:
    EVP_CIPHER_CTX *m_ctx;
    std::array<unsigned char, 32> m_key{};
    std::uint64_t m_counter = 0;
};

// The floor of the update digest: the same file read in the same chunks into
// OpenSSL's EVP SHA-256, on the calling thread.
inline bool evpSha256File(const char *path, unsigned char out[32])
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    static unsigned char buffer[1 << 20];
    std::size_t n = 0;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        ok = EVP_DigestUpdate(ctx, buffer, n) == 1;
    unsigned int length = 0;
    ok = ok && !std::ferror(f) && EVP_DigestFinal_ex(ctx, out, &length) == 1 && length == 32;
    EVP_MD_CTX_free(ctx);
    std::fclose(f);
    return ok;
}

} // namespace bw::bench
