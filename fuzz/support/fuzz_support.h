#pragma once

// What the fuzz targets share: a check that stops the run on a wrong answer
// (libFuzzer keeps the input as a crash file), a way to take an input apart,
// a quiet application with a private app root for the readers that reach
// Paths or the event loop, and every use of a storage key. Keys are handled
// here only, so a change in how the vault holds keys touches this file alone.

#include "platform/expected.h"
#include "platform/json.h"
#include "storage/vault/vault_sidecar.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace bw::fuzz {

// Prints what went wrong and aborts.
[[noreturn]] void fail(const char *file, int line, const char *what);

#define BW_FUZZ_CHECK(cond)                                                                                          \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::bw::fuzz::fail(__FILE__, __LINE__, #cond);                                                               \
    } while (false)

// Takes an input apart from the front; past the end every call gives zero or
// nothing, so a target never reads beyond what it was given.
class Input final
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t byte();
    // Up to n bytes.
    QByteArray take(std::size_t n);
    // Everything left.
    QByteArray rest();
    bool empty() const { return m_pos >= m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Two documents alike all the way down: keys in the same order, NaN alike to
// NaN, and numbers of the same kind, or of any kind with the same value.
enum class Numbers { sameKind, anyKind };
bool jsonAlike(const Json &a, const Json &b, Numbers numbers);

// A core application, a fresh app root under the temp folder, preferences in
// memory and no credential store, made once per process.
void ensureApp();

// Runs the event loop until the task ends; a task still running after 10 s
// of real time is a hang and aborts.
template <typename T>
T run(QCoro::Task<T> task)
{
    bool done = false;
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<> {
        result = co_await task;
        done = true;
    };
    auto running = wrapper();
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!done)
        fail(__FILE__, __LINE__, "task did not finish within 10 s");
    return std::move(*result);
}

// A fixed 32-byte key: what the readers of sealed bytes are given.
QByteArray fuzzKey();
QByteArray sealUnderFuzzKey(QByteArrayView plaintext);
Expected<QByteArray, QString> openUnderFuzzKey(QByteArrayView sealed);
// Throws what encodeVaultSidecar / decodeVaultSidecar throw.
QByteArray encodeSidecarUnderFuzzKey(QByteArrayView mainCipher, QByteArrayView payloadCipher,
                                     const QString &payloadKey, qint64 profileId);
VaultSidecarPayload decodeSidecarUnderFuzzKey(QByteArrayView mainCipher, qint64 profileId, QByteArrayView sidecar);

// Seals under the storage key of the app root of ensureApp, as a profile save
// would.
QByteArray sealUnderStorageKey(QByteArrayView plaintext);
bool opensUnderStorageKey(QByteArrayView sealed);

} // namespace bw::fuzz
