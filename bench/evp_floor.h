#pragma once

// The floor of sealing: OpenSSL's EVP AES-256-GCM over caller-owned buffers,
// with no allocation and no copy, and a counter nonce.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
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

} // namespace bw::bench
