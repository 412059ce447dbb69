#pragma once

#include "platform/json_preferences.h"

#include <QMutex>
#include <QStringList>

namespace bw::test {

// The preferences store in memory, with the product store's typing rules.
// It can refuse writes as a full or read-only disk would, and it records the
// writes it kept so a test can check what was stored and how often.
class MemoryPreferences final : public JsonPreferences
{
public:
    MemoryPreferences() = default;
    MemoryPreferences(const MemoryPreferences &) = delete;
    MemoryPreferences &operator=(const MemoryPreferences &) = delete;

    // While refusing, every set and remove returns false and changes nothing.
    void refuseWrites(bool refuse);
    // Refuses the sets and removals of these keys only.
    void refuseWritesTo(const QStringList &keys);

    // Writes kept (sets and removals), and the keys they touched, oldest first.
    int writeCount() const;
    QStringList writtenKeys() const;
    QString lastWrittenKey() const;
    // Writes turned down while refusing.
    int refusedWriteCount() const;
    void clearWriteLog();

protected:
    bool persist(const QString &key, const Json &document) override;

private:
    mutable QMutex m_logMutex;
    bool m_refuse = false;
    QStringList m_refusedKeys;
    QStringList m_written;
    int m_refused = 0;
};

} // namespace bw::test
