/*
 * Gives the start and recovery outcomes their printed texts and decides whether a start-up lease
 * still holds. The texts are built from the members on each call. Only the lease looks beyond its
 * own values: it compares its epoch and token with the coordinator's present ones.
 */
#include "models/records/core_start_outcomes.h"

#include <algorithm>

namespace bw {

namespace {

// Sets print in ascending order so that the same declaration always logs the
// same text.
QString sortedSetText(const QSet<qint64> &set)
{
    // A QSet has no fixed iteration order, hence the sorted copy: 3, 1, 2 prints as "{1, 2, 3}"
    // and an empty set as "{}".
    QList<qint64> values(set.begin(), set.end());
    std::sort(values.begin(), values.end());
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            out += QLatin1String(", ");
        out += QString::number(values[i]);
    }
    return out + QLatin1Char('}');
}

} // namespace

QString StaleLaunch::toString() const
{
    return QStringLiteral("StaleLaunch(gen=%1 superseded by gen=%2)").arg(gen).arg(currentGen);
}

QString RestartCoreCriticalSetupFailure::toString() const
{
    return QStringLiteral("RestartCoreCriticalSetupFailure: ") + exceptionText(cause);
}

QString RecoveryHardTimeout::toString() const
{
    return QStringLiteral("_RecoveryHardTimeout");
}

bool StartupAttemptLease::isCurrent() const
{
    // Without a coordinator a lease is never current. Otherwise both numbers must match. The
    // pointer is not owned, so the coordinator must outlive any lease still being asked.
    return coordinator && coordinator->currentEpoch() == epoch && coordinator->currentToken() == token;
}

QString StartupAttemptLease::toString() const
{
    return QStringLiteral("StartupAttemptLease(epoch=%1, token=%2, current=%3)")
        .arg(epoch)
        .arg(token)
        .arg(isCurrent() ? QStringLiteral("true") : QStringLiteral("false"));
}

QString StartupConfigFact::toString() const
{
    QString out = QStringLiteral("StartupConfigFact(") + toQString(memberName(disposition)) +
                  QStringLiteral(", gen=") + QString::number(gen);
    // The detail comes last and without a label, and is left out entirely when absent.
    if (detail)
        out += QLatin1String(", ") + *detail;
    return out + QLatin1Char(')');
}

QString CoreRecoveryUiSnapshot::toString() const
{
    QString out = QStringLiteral("CoreRecoveryUiSnapshot(") + enumText(state);
    if (reason)
        out += QStringLiteral(", reason=") + enumText(*reason);
    return out + QLatin1Char(')');
}

QString CoreCapabilityVersions::toString() const
{
    return QStringLiteral("CoreCapabilityVersions(handoff: ") + sortedSetText(handoff) + QStringLiteral(", vault: ") +
           sortedSetText(vault) + QLatin1Char(')');
}

QString CoreInitStatus::toString() const
{
    return QStringLiteral("CoreInitStatus(init: ") + toText(init) + QStringLiteral(", caps: ") + toText(caps) +
           QLatin1Char(')');
}

} // namespace bw
