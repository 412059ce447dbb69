// A connections reply folded into the LAN client list, twice (the second
// poll five minutes later, over the first's list): no loopback, link-local or
// fake-IP source is ever listed, no address twice, and the list stays sorted
// by firstSeen.

#include "core/core_records.h"
#include "diagnostics/lan_client_tracker.h"
#include "support/fuzz_support.h"

#include <QRegularExpression>
#include <QSet>

namespace {

bool neverAClient(const QString &ip)
{
    static const QRegularExpression quad(QStringLiteral(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)"));
    if (ip.isEmpty() || ip == QLatin1String("::1") || ip.toLower().startsWith(QLatin1String("fe80:")))
        return true;
    const QRegularExpressionMatch m = quad.match(ip);
    if (!m.hasMatch())
        return false;
    const int a = m.captured(1).toInt();
    const int b = m.captured(2).toInt();
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return a == 127 || (a == 169 && b == 254) || (a == 198 && (b == 18 || b == 19));
}

void checkList(const bw::LanClientList &list, const QSet<QString> &local)
{
    QSet<QString> seen;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const bw::LanClient &c = list[i];
        BW_FUZZ_CHECK(!neverAClient(c.ip));
        BW_FUZZ_CHECK(!local.contains(c.ip));
        BW_FUZZ_CHECK(!seen.contains(c.ip));
        seen.insert(c.ip);
        if (i > 0)
            BW_FUZZ_CHECK(list[i - 1].firstSeen <= c.firstSeen);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const ConnectionsSnapshot snapshot = parseConnectionsPayload(QString::fromUtf8(fuzz::bytesOf(data, size)));
    if (!snapshot.ok)
        return 0;
    const QSet<QString> local{QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("192.168.1.5")};
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1767225600000);
    const LanClientList first = buildLanClientList(local, start, {}, snapshot.connections);
    checkList(first, local);
    // Half the connections closed five minutes later: those clients stay.
    const QList<TrackerInfo> half = snapshot.connections.mid(0, snapshot.connections.size() / 2);
    const LanClientList second = buildLanClientList(local, start.addSecs(300), first, half);
    checkList(second, local);
    BW_FUZZ_CHECK(second.size() == first.size());
    // And gone after the fifteen minutes.
    const LanClientList third = buildLanClientList(local, start.addSecs(300 + 900), second, {});
    BW_FUZZ_CHECK(third.isEmpty());
    return 0;
}
