/*
 * Holds the rules and texts behind the dashboard cards: proxy modes, the TUN card, accent colours,
 * the country flag, the speed chart and the memory figure. The functions keep no state of their
 * own; what they need comes in as arguments, apart from the memory figure, which is read from the
 * system. The TUN card works in two steps, with tunCardState() choosing a state that the text and
 * colour functions then translate.
 */
#include "pages/dashboard/dashboard_cards.h"

#include "models/values/format_bytes.h"

#include <QFile>

#include <unistd.h>

namespace bw {
namespace {

const QString kGreen700 = QStringLiteral("#FF388E3C");
const QString kOrange700 = QStringLiteral("#FFF57C00");
// A colour role's name, unlike the two #AARRGGBB values above, so whoever reads these strings has
// to accept both forms.
const QString kNeutral = QStringLiteral("onSurfaceVariant");

quint32 mixChannel(quint32 from, quint32 to, double amount)
{
    return quint32(qRound(double(from) + (double(to) - double(from)) * amount));
}

} // namespace

QList<Mode> offeredModes()
{
    QList<Mode> modes;
    for (const Mode mode : {Mode::rule, Mode::global, Mode::direct})
        if (mode != Mode::direct)
            modes.append(mode);
    return modes;
}

// Direct is not among the offered modes, so a stored direct is shown as rule; otherwise no offered
// entry would match it.
Mode shownProxyMode(Mode stored)
{
    return stored == Mode::direct ? Mode::rule : stored;
}

QString proxyModeDescription(Mode mode)
{
    // Every mode but rule gets the text for global, so a stored mode should pass through
    // shownProxyMode() first.
    if (mode == Mode::rule)
        return QStringLiteral("智能分流，国内直连、海外代理（推荐日常使用）");
    return QStringLiteral("所有流量都将走代理。请确保设备没有微信、抖音、迅雷、网盘、国产杀毒等可能泄露信息的软件在运行。"
                          "除非您清楚当前风险，否则不推荐使用；更推荐使用下方虚拟网卡 (TUN)。");
}

QString proxyModeDescriptionColor(Mode mode)
{
    return mode == Mode::global ? kOrange700 : kNeutral;
}

// Moves each colour channel the given share of the way to white in the dark theme or to black in
// the light one, and keeps alpha. With amount 0.2 a channel of 100 becomes 131 when dark (100 +
// 155 * 0.2) and 80 when light.
quint32 towardContrast(quint32 from, double amount, bool dark)
{
    const quint32 target = dark ? 0xFFu : 0x00u;
    const quint32 r = mixChannel((from >> 16) & 0xFF, target, amount);
    const quint32 g = mixChannel((from >> 8) & 0xFF, target, amount);
    const quint32 b = mixChannel(from & 0xFF, target, amount);
    return (from & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

quint32 modeAccentColour(ScaleRecord *record, const QString &name, quint32 primaryContainer,
                         quint32 secondaryContainer, bool dark)
{
    // The record is an optional cache keyed by the name; with null the colour is worked out on
    // each call.
    if (record != nullptr) {
        const auto kept = record->colorCache.constFind(name);
        if (kept != record->colorCache.constEnd())
            return *kept;
    }
    quint32 colour = primaryContainer;
    if (name == QLatin1String(kDarken3PrimaryContainer))
        colour = towardContrast(primaryContainer, 0.3, dark);
    else if (name == QLatin1String(kDarken2SecondaryContainer))
        colour = towardContrast(secondaryContainer, 0.2, dark);
    else
        return colour;
    if (record != nullptr)
        record->colorCache.insert(name, colour);
    return colour;
}

// The setting is tested first, so a card that is switched off reads off whatever the core does.
// After that the connect button's own rule decides whether there is a connection, which keeps card
// and button in agreement.
TunCardState tunCardState(bool tunSetting, CoreStatus coreStatus, bool applyPreparing, bool initialised,
                          bool running, bool systemSettingsRestricted, const CoreRecoveryUiSnapshot &recovery,
                          bool tunInEffect)
{
    if (!tunSetting)
        return TunCardState::off;
    const ConnectButtonState state =
        connectButtonState(coreStatus == CoreStatus::connecting, coreStatus, applyPreparing, initialised, running,
                           false, systemSettingsRestricted, recovery, tunInEffect)
            .state;
    // A connection whose system proxy is degraded still counts, since the card is about the TUN
    // and not the proxy.
    const bool connected =
        state == ConnectButtonState::connected || state == ConnectButtonState::connectedWithProxyDegraded;
    if (!connected)
        return TunCardState::pendingConnection;
    // Connected with the setting on but the TUN not in effect is pendingCore: the wish is stored,
    // the core has not taken it up.
    return tunInEffect ? TunCardState::on : TunCardState::pendingCore;
}

QString tunStatusText(TunCardState state)
{
    switch (state) {
    case TunCardState::pendingConnection:
        return QStringLiteral("等待连接");
    case TunCardState::pendingCore:
        return QStringLiteral("尚未生效");
    case TunCardState::on:
        return QStringLiteral("已开启");
    // Off has no status text and falls out to the empty string. Without a default label the
    // compiler can warn when a new state is not handled.
    case TunCardState::off:
        break;
    }
    return {};
}

QString tunStateColor(TunCardState state)
{
    return state == TunCardState::on ? kGreen700 : kNeutral;
}

QString tunShortDescription(bool metered)
{
    return metered ? QStringLiteral("接管所有应用的流量，可能增加流量消耗")
                   : QStringLiteral("接管所有应用的流量，可能影响国内网站速度");
}

QString tunDescription(bool metered)
{
    const QString sentence = QStringLiteral(
        "当终端、Cursor、VS Code、JetBrains 等编程助手和代码编辑器，以及游戏等应用无法通过代理联网时，"
        "请开启虚拟网卡 (TUN)；开启后将接管系统的全部网络流量，");
    return sentence + (metered ? QStringLiteral("可能增加流量消耗。") : QStringLiteral("可能影响国内网站速度。"));
}

QString countryFlagEmoji(const QString &code)
{
    if (code.size() != 2)
        return code;
    QString flag;
    for (const QChar c : code.toUpper()) {
        // 127397 is the distance from a capital letter to its regional indicator symbol: U is 85
        // and gives 127482, which is U+1F1FA. Two such symbols in a row are drawn as a flag, so
        // "us" becomes the flag of the United States.
        const char32_t indicator = char32_t(c.unicode()) + 127397;
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

QList<QPointF> networkSpeedPoints(const QList<Traffic> &samples)
{
    // Two zero points come first, so the chart has a line to draw even without samples; the first
    // sample therefore stands at x = 2.
    QList<QPointF> points{QPointF(0, 0), QPointF(1, 0)};
    for (qsizetype i = 0; i < samples.size(); ++i)
        points.append(QPointF(double(i + 2), samples[i].up.toDouble() + samples[i].down.toDouble()));
    return points;
}

qint64 residentMemoryBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident set in pages, not bytes, hence the multiplication
    // by the page size: 1000 pages of 4096 bytes give 4096000. A file that cannot be opened or
    // parsed gives 0.
    const QList<QByteArray> fields = statm.readLine(256).simplified().split(' ');
    if (fields.size() < 2)
        return 0;
    bool ok = false;
    const qint64 pages = fields[1].toLongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pages < 0 || pageSize <= 0)
        return 0;
    return pages * qint64(pageSize);
}

} // namespace bw
