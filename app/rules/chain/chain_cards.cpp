#include "rules/chain/chain_cards.h"

#include <QDateTime>

namespace bw {

QString chainTestTimeText(qint64 epochMs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QString::number(d.year()) + u'-' + two(d.month()) + u'-' + two(d.day()) + u' ' + two(t.hour()) + u':'
           + two(t.minute());
}

QVariantMap savedExitNodeCardFields(const ChainExitNode &node)
{
    return {
        {QStringLiteral("title"), node.displayName.isEmpty() ? QStringLiteral("已保存的出口节点") : node.displayName},
        {QStringLiteral("protocol"), node.type},
        {QStringLiteral("address"), node.server + u':' + QString::number(node.port)},
        {QStringLiteral("lastTest"),
         node.lastTestEpochMs ? chainTestTimeText(*node.lastTestEpochMs) : QStringLiteral("未测试")},
        {QStringLiteral("udpDirect"), node.allowUdpDirect && !chainExitCarriesUdp(node)},
    };
}

} // namespace bw
