/*
 * Builds ids from the clock and a counter kept between calls, and gives new profiles their id from
 * one shared generator. A clock error is passed on and no profile is made.
 */
#include "storage/db/profile_id.h"

#include "platform/clock.h"

namespace bw {

namespace {
qint64 nowMillis()
{
    // Plain division rounds towards zero: -1 us would give 0, where this gives -1.
    const qint64 us = clock().nowUs();
    // Floored, so a time before 1970 still falls into the right millisecond.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}
} // namespace

Expected<qint64, QString> ProfileIdGenerator::next()
{
    qint64 now = nowMillis();
    if (now < m_lastMillis)
        return unexpected(QStringLiteral("Clock moved backwards. Refusing to generate id for %1 milliseconds")
                              .arg(m_lastMillis - now));
    qint64 sequence = 0;
    if (now == m_lastMillis) {
        // The mask turns 4095 + 1 into 0, which marks the millisecond as used up.
        sequence = (m_sequence + 1) & kSequenceMask;
        // 4096 ids in one millisecond: the next one waits for the next millisecond.
        while (sequence == 0 && now <= m_lastMillis)
            now = nowMillis();
    }
    m_sequence = sequence;
    m_lastMillis = now;
    // Two milliseconds after the epoch with sequence 3: 8388608 + 4096 + 3 = 8392707.
    return ((now - kEpochMs) << 22) | kGeneratorBits | sequence;
}

ProfileIdGenerator &profileIdGenerator()
{
    static ProfileIdGenerator generator;
    return generator;
}

Expected<qint64, QString> nextProfileId() { return profileIdGenerator().next(); }

Expected<Profile, QString> newProfile(const std::optional<QString> &label, const QString &url)
{
    auto id = nextProfileId();
    if (!id)
        return unexpected(id.error());
    Profile p;
    p.id = *id;
    p.label = label.value_or(QString());
    p.url = url;
    return p;
}

} // namespace bw
