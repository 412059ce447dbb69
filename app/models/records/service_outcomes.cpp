#include "models/records/service_outcomes.h"

#include "models/records/page_states.h"

namespace bw {

QString IpInfo::toString() const
{
    return QStringLiteral("IpInfo(ip: ") + ip + QStringLiteral(", countryCode: ") + countryCode + u')';
}

QString SchemaIncompatibleException::toString() const
{
    return QStringLiteral("SchemaIncompatibleException(server=") + QString::number(serverVersion) +
           QStringLiteral(", client supports up to ") + QString::number(clientVersion) + QLatin1Char(')');
}

QString ScopeMismatchException::toString() const
{
    return QStringLiteral("ScopeMismatchException(snapshot.user_id=") + QString::number(snapshotUserId) +
           QStringLiteral(", current=") + QString::number(currentUserId) + QLatin1Char(')');
}

QString FailoverLaneStopped::toString() const
{
    return QStringLiteral("RegionFailoverManager stopped during changeProxy.");
}

QString ProxyChainNotInjectableException::message() const
{
    if (fullyConfigured)
        return QStringLiteral("这个出口（") + nodeType +
               QStringLiteral("）不承载 UDP，且未授权兼容模式。请重新保存并选择「接受风险并保存」，或改用支持 UDP 的 "
                              "SOCKS5 出口。");
    return QStringLiteral("还没有保存有效的出口节点配置。");
}

QString ProxyChainNotInjectableException::toString() const
{
    return QStringLiteral("ProxyChainNotInjectableException: ") + message();
}

QString PortProbeSample::toString() const
{
    QString out = QStringLiteral("connect=") + toQString(memberName(connect)) + QStringLiteral(" bind=") +
                  toQString(memberName(bind));
    if (!detail.isEmpty())
        out += QStringLiteral(" detail=") + detail;
    return out;
}

QString DownloadSnapshot::toString() const
{
    return QStringLiteral("DownloadSnapshot(v") + versionName + QLatin1Char('+') + QString::number(versionCode) +
           QStringLiteral(", ") + QString::number(fileSize) + QStringLiteral(" bytes, sha=") +
           expectedSha256.left(8) + QStringLiteral("…, path=") + filePath + QLatin1Char(')');
}

} // namespace bw
