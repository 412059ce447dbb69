/*
 * Accepts or turns down each write in persist, going by switches set beforehand, and keeps a log
 * the getters report from. One mutex guards the switches, the log and the refusal counter.
 */
#include "support/memory_preferences.h"

#include <QMutexLocker>

namespace bw::test {

void MemoryPreferences::refuseWrites(bool refuse)
{
    QMutexLocker lock(&m_logMutex);
    m_refuse = refuse;
}

void MemoryPreferences::refuseWritesTo(const QStringList &keys)
{
    // Replaces the earlier list; an empty one lifts the refusal by key.
    QMutexLocker lock(&m_logMutex);
    m_refusedKeys = keys;
}

int MemoryPreferences::writeCount() const
{
    QMutexLocker lock(&m_logMutex);
    return int(m_written.size());
}

QStringList MemoryPreferences::writtenKeys() const
{
    QMutexLocker lock(&m_logMutex);
    return m_written;
}

QString MemoryPreferences::lastWrittenKey() const
{
    QMutexLocker lock(&m_logMutex);
    return m_written.isEmpty() ? QString() : m_written.last();
}

int MemoryPreferences::refusedWriteCount() const
{
    QMutexLocker lock(&m_logMutex);
    return m_refused;
}

void MemoryPreferences::clearWriteLog()
{
    // Only the log and the counter are reset; the refusal switches stay as set.
    QMutexLocker lock(&m_logMutex);
    m_written.clear();
    m_refused = 0;
}

bool MemoryPreferences::persist(const QString &key, const Json &)
{
    QMutexLocker lock(&m_logMutex);
    if (m_refuse || m_refusedKeys.contains(key)) {
        ++m_refused;
        return false;
    }
    // A key written twice is listed twice, so writeCount() counts writes and not distinct keys.
    m_written.append(key);
    return true;
}

} // namespace bw::test
