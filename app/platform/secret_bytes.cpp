/*
 * Wipes secrets in place and manages the single heap block behind each SecretBytes. The zeroBytes
 * overloads for Qt and standard types all end in the pointer version, which calls OPENSSL_cleanse.
 * Destruction, move assignment and explicit clearing go through clear(), so a block is wiped
 * before it is freed.
 */
#include "platform/secret_bytes.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace bw {

namespace {

std::atomic<SecretBytes::ReleaseObserver> g_releaseObserver{nullptr};

} // namespace

void zeroBytes(void *data, std::size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void zeroBytes(QByteArray &bytes)
{
    // Writing through constData() on purpose: data() would detach and wipe a
    // private copy, leaving the shared plaintext or key in memory.
    if (bytes.isEmpty() || !bytes.data_ptr().isMutable())
        return;
    zeroBytes(const_cast<char *>(bytes.constData()), std::size_t(bytes.size()));
}

void zeroBytes(QString &text)
{
    if (text.isEmpty() || !text.data_ptr().isMutable())
        return;
    zeroBytes(const_cast<QChar *>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
}

void zeroBytes(std::string &text)
{
    zeroBytes(text.data(), text.capacity());
}

void releaseSecret(QByteArray &bytes)
{
    // A buffer with other holders is left intact here; only this reference to it is dropped.
    if (bytes.isDetached())
        zeroBytes(bytes);
    bytes = QByteArray();
}

void releaseSecret(QString &text)
{
    if (text.isDetached())
        zeroBytes(text);
    text = QString();
}

SecretBytes::SecretBytes(qsizetype size)
{
    if (size <= 0)
        return;
    // The trailing parentheses zero-fill the block, so unwritten bytes read as 0 and not as old
    // heap contents.
    m_data = new char[std::size_t(size)]();
    m_size = size;
}

SecretBytes SecretBytes::copyOf(QByteArrayView bytes)
{
    SecretBytes out(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(out.m_data, bytes.data(), std::size_t(bytes.size()));
    return out;
}

SecretBytes SecretBytes::takeFrom(QByteArray &bytes)
{
    // The copy must come first, since the wipe also reaches whatever shares the source buffer.
    SecretBytes out = copyOf(bytes);
    zeroBytes(bytes);
    bytes = QByteArray();
    return out;
}

// The source is left null and empty, so its destructor frees nothing and the block has one owner.
SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    // Without this check a self-move would wipe and free the very bytes it should keep.
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SecretBytes::clear() noexcept
{
    if (!m_data)
        return;
    zeroBytes(m_data, std::size_t(m_size));
    // Runs between wipe and delete, while the pointer is still valid and the block already holds
    // zeros.
    if (const ReleaseObserver observer = g_releaseObserver.load())
        observer(m_data, m_size);
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}

void SecretBytes::observeReleasesForTesting(ReleaseObserver observer)
{
    g_releaseObserver.store(observer);
}

} // namespace bw
