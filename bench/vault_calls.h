#pragma once

// The only place the benchmarks reach into the vault. Its key type is the
// vault's own business; the benchmarks see a sealer that owns a fresh key, so
// a change of that type touches this file alone.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace bw::bench {

class VaultSealer
{
public:
    VaultSealer();
    ~VaultSealer();
    VaultSealer(const VaultSealer &) = delete;
    VaultSealer &operator=(const VaultSealer &) = delete;

    QByteArray seal(QByteArrayView plaintext) const;
    // None when the sealed bytes do not open under this key.
    std::optional<QByteArray> open(QByteArrayView sealed) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

// A hand-off pack of the document (gzip, then sealed under a fresh key); the
// sealed size, or none when the pack was refused.
std::optional<qsizetype> packHandoff(QByteArrayView document);

// The document packed for the core and opened again the way the core opens
// it; a refusal's reason in `refusal` and none when the pack was refused.
std::optional<QByteArray> handOffAndOpen(QByteArrayView document, QString *refusal = nullptr);

} // namespace bw::bench
