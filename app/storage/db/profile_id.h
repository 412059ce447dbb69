#pragma once

#include "models/records/profile.h"
#include "platform/expected.h"

#include <optional>

namespace bw {

// Time-ordered 64-bit ids: milliseconds since 2024-01-01T00:00:00Z in bits 22
// and up, the generator number 1 in bits 12 to 21, and a 12-bit sequence
// within the millisecond. Ids rise with time and are unique in the process.
// Used on the event loop only.
class ProfileIdGenerator final
{
public:
    static constexpr qint64 kEpochMs = 1704067200000;
    static constexpr qint64 kGeneratorBits = 0x1000;
    static constexpr qint64 kSequenceMask = 0xfff;

    // A new id, or the error text when the clock went back since the last
    // one; the state is then unchanged, so a later call succeeds once the
    // clock has caught up.
    Expected<qint64, QString> next();

private:
    qint64 m_lastMillis = -1;
    qint64 m_sequence = 0;
};

// The process-wide generator, made on first use.
ProfileIdGenerator &profileIdGenerator();
Expected<qint64, QString> nextProfileId();

// A new profile with a fresh id and the profile defaults.
Expected<Profile, QString> newProfile(const std::optional<QString> &label = std::nullopt,
                                      const QString &url = QString());

} // namespace bw
