#pragma once

#include "platform/credential_store.h"

#include <QHash>
#include <QMutex>
#include <QPair>

namespace bw::test {

// A secret store in memory. Switched unavailable it behaves like a machine
// without a secret service: nothing is read, saved or removed. Refusing
// writes, it reads what it holds but keeps every save and removal out.
class MemoryCredentialStore final : public CredentialStore
{
public:
    MemoryCredentialStore() = default;
    MemoryCredentialStore(const MemoryCredentialStore &) = delete;
    MemoryCredentialStore &operator=(const MemoryCredentialStore &) = delete;

    void setAvailable(bool available);
    void refuseWrites(bool refuse);
    // Entries held, whatever the switches say.
    qsizetype size() const;

    bool isAvailable() const override;
    std::optional<QString> read(const QString &service, const QString &account) const override;
    [[nodiscard]] bool save(const QString &service, const QString &account, const QString &secret) override;
    // True when the entry is gone afterwards, also when there was none.
    [[nodiscard]] bool remove(const QString &service, const QString &account) override;

private:
    mutable QMutex m_mutex;
    bool m_available = true;
    bool m_refuse = false;
    QHash<QPair<QString, QString>, QString> m_entries;
};

} // namespace bw::test
