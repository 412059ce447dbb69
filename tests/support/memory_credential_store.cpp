/*
 * Holds secrets in a hash keyed by service and account, with one mutex over the entries and both
 * switches so that threads can share the store. Reads check availability only, while saves and
 * removals also check the refusal switch. Flipping a switch leaves the entries alone, so a secret
 * saved earlier can be read again once the store is available.
 */
#include "support/memory_credential_store.h"

#include <QMutexLocker>

namespace bw::test {

void MemoryCredentialStore::setAvailable(bool available)
{
    QMutexLocker lock(&m_mutex);
    m_available = available;
}

void MemoryCredentialStore::refuseWrites(bool refuse)
{
    QMutexLocker lock(&m_mutex);
    m_refuse = refuse;
}

qsizetype MemoryCredentialStore::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

bool MemoryCredentialStore::isAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

std::optional<QString> MemoryCredentialStore::read(const QString &service, const QString &account) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_available)
        return std::nullopt;
    const auto it = m_entries.constFind({service, account});
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

bool MemoryCredentialStore::save(const QString &service, const QString &account, const QString &secret)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available || m_refuse)
        return false;
    // Saving under a pair already held replaces its secret, so size() stays the same.
    m_entries.insert({service, account}, secret);
    return true;
}

bool MemoryCredentialStore::remove(const QString &service, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available || m_refuse)
        return false;
    m_entries.remove({service, account});
    return true;
}

} // namespace bw::test
