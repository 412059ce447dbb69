#include "models/records/vault_outcomes.h"

namespace bw {

QString VaultDescriptor::toString() const
{
    return QStringLiteral("vault(v=") + QString::number(v) + QStringLiteral(" name=") + name +
           QStringLiteral(" format=") + format + QStringLiteral(" keyLen=") + QString::number(key.toUtf8().size()) +
           QLatin1Char(')');
}

QString CoreReadSource::toString() const
{
    if (auto s = sealed())
        return s->descriptor.toString();
    return plaintext()->path;
}

QString VaultEnvelopeException::toString() const
{
    return QStringLiteral("VaultEnvelopeException(") + toQString(memberName(kind)) + QStringLiteral("): ") + message;
}

QString VaultPreflightNotReadyException::toString() const
{
    return QStringLiteral("VaultPreflightNotReadyException: ") + message;
}

QString SecureProfileValidationUnavailableException::toString() const
{
    return QStringLiteral("SecureProfileValidationUnavailableException(profileId=") + QString::number(profileId) +
           QLatin1Char(')');
}

QString ProfileWriteOwnerLostException::toString() const
{
    return QStringLiteral("ProfileWriteOwnerLostException(") + site + QLatin1Char(')');
}

QString LegacyPlaintextIoBusyException::toString() const
{
    return QStringLiteral("LegacyPlaintextIoBusyException: stable legacy plaintext I/O is temporarily owned by "
                          "another operation (scope=") +
           scope + QStringLiteral(", profileId=") + QString::number(profileId) + QStringLiteral(", budget=") +
           durationText(budget) + QLatin1Char(')');
}

QString ManagedTempWriteTimeout::toString() const
{
    return QStringLiteral("ManagedTempWriteTimeout: 受管临时明文写入超过预算(") + durationText(budget) +
           QStringLiteral(")—— 底层写仍在继续,已挂迟到清理: ") + path;
}

SweepReport &SweepReport::operator+=(const SweepReport &other)
{
    scanned += other.scanned;
    deleted += other.deleted;
    tooYoung += other.tooYoung;
    failed += other.failed;
    hitBudget = hitBudget || other.hitBudget;
    return *this;
}

QString SweepReport::toString() const
{
    return QStringLiteral("scanned=%1 deleted=%2 tooYoung=%3 failed=%4 hitBudget=")
               .arg(scanned)
               .arg(deleted)
               .arg(tooYoung)
               .arg(failed) +
           toText(hitBudget);
}

QString ProfileOwnerSnapshot::toString() const
{
    if (!owner)
        return QStringLiteral("owner=idle queued=") + QString::number(queued);
    return QStringLiteral("owner=") + *owner + QStringLiteral(" heldMs=") + QString::number(heldMs) +
           QStringLiteral(" queued=") + QString::number(queued);
}

} // namespace bw
