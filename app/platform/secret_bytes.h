#pragma once

// The one way to hold key material or a decrypted document. A SecretBytes
// owns its bytes alone (never shared the way a QByteArray is), cannot be
// copied by accident, and zeroes them when it is destroyed, cleared,
// assigned over or moved from, so a secret cannot be forgotten in memory.
// Library calls read it through view(); where one insists on a QByteArray,
// toByteArray() makes that copy explicit and the caller zeroes it right
// after (zeroBytes).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace bw {

// Overwrites the bytes with zeros in place, not optimised away. A QByteArray
// is zeroed without detaching, so every copy sharing its buffer is zeroed
// too; read-only data (literals, raw data) is left alone.
void zeroBytes(void *data, std::size_t size);
void zeroBytes(QByteArray &bytes);
// The same for texts made from a decrypted document: a QString (its UTF-16,
// every copy sharing the buffer too) and a std::string (its whole capacity,
// so what a shorter assignment left behind goes as well). Both keep their
// length; release them after.
void zeroBytes(QString &text);
void zeroBytes(std::string &text);
// Lets go of a copy of a secret: the buffer is zeroed when this is its last
// holder (a holder that still shares it, a queued write say, keeps its
// bytes and zeroes them when it lets go in turn), and the value is emptied.
void releaseSecret(QByteArray &bytes);
void releaseSecret(QString &text);

class SecretBytes final
{
public:
    SecretBytes() = default;
    // size zero bytes, to be filled through data().
    explicit SecretBytes(qsizetype size);
    static SecretBytes copyOf(QByteArrayView bytes);
    // Moves the bytes in and zeroes the QByteArray (and every copy sharing it).
    static SecretBytes takeFrom(QByteArray &bytes);
    static SecretBytes takeFrom(QByteArray &&bytes) { return takeFrom(bytes); }

    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes() { clear(); }

    // A second, independent holder of the same bytes.
    SecretBytes clone() const { return copyOf(view()); }
    // Zeroes and releases the bytes.
    void clear() noexcept;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const char *data() const { return m_data; }
    char *data() { return m_data; }
    const char *constData() const { return m_data; }
    QByteArrayView view() const { return QByteArrayView(m_data, m_size); }
    // A view is no copy: library calls that read bytes may take it as is.
    operator QByteArrayView() const { return view(); }
    // A copy for a call that takes only a QByteArray; zero it after the call.
    QByteArray toByteArray() const { return QByteArray(m_data, m_size); }

    // Test hook: sees every block right before it is released (already
    // zeroed). Not thread-safe to change while secrets are in use.
    using ReleaseObserver = void (*)(const char *data, qsizetype size);
    static void observeReleasesForTesting(ReleaseObserver observer);

private:
    char *m_data = nullptr;
    qsizetype m_size = 0;
};

// An allocator that zeroes each block before it frees it, for containers
// that grow while they hold secret text (a growing string frees its old
// buffer with everything written so far).
template <typename T>
struct ZeroingAllocator
{
    using value_type = T;
    ZeroingAllocator() = default;
    template <typename U>
    ZeroingAllocator(const ZeroingAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, std::size_t n) noexcept
    {
        zeroBytes(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const ZeroingAllocator<U> &) const noexcept
    {
        return true;
    }
};

// A string whose every buffer is zeroed when it is given back.
using SecretString = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

// The same for a SecretBytes: zeroes and releases it at once.
inline void zeroBytes(SecretBytes &secret)
{
    secret.clear();
}

} // namespace bw
