#include "system_proxy/rival_apps.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/process_runner.h"

#include <QSet>

#include <array>
#include <exception>
#include <stdexcept>

namespace bw {

namespace {

struct RivalProduct
{
    const char *product;
    std::initializer_list<const char *> processes;
};

// Checked in this order; the first product naming a process wins, so a name
// two products could claim is counted once.
const std::array<RivalProduct, 15> kRivalTable = {{
    {"Clash for Windows", {"clash for windows.exe", "clash-for-windows.exe", "cfw.exe"}},
    {"Clash Verge", {"clash verge.exe", "clash-verge.exe", "verge.exe", "clash verge rev.exe", "clash-verge"}},
    {"ClashX", {"clashx", "clashx pro", "clashx pro helper", "clashx meta"}},
    {"Mihomo Party", {"mihomo party.exe", "mihomo-party.exe", "mihomo party"}},
    {"Mihomo / Clash core", {"mihomo.exe", "mihomo", "clash.exe", "clash", "clash-meta.exe", "clash-meta"}},
    {"Clash Nyanpasu", {"clash-nyanpasu.exe", "clash-nyanpasu", "clash nyanpasu.exe", "clash nyanpasu"}},
    {"Sing-Box", {"sing-box.exe", "sing-box", "sfm"}},
    {"V2Ray / Xray", {"v2ray.exe", "v2ray", "v2rayn.exe", "v2rayn", "xray.exe", "xray", "v2rayu"}},
    {"NekoBox / NekoRay", {"nekoray.exe", "nekoray", "nekobox.exe", "nekobox"}},
    {"Hiddify", {"hiddify next.exe", "hiddify-next.exe", "hiddify next", "hiddify-next"}},
    {"Shadowsocks", {"ss-local.exe", "ss-local", "sslocal.exe", "sslocal", "shadowsocks.exe", "shadowsocks"}},
    {"Trojan / NaiveProxy", {"trojan.exe", "trojan", "naive.exe", "naive", "naiveproxy.exe", "naiveproxy"}},
    {"Surge", {"surge", "surge.exe"}},
    {"WireGuard", {"wireguard.exe", "wireguard", "wg.exe", "wg"}},
    {"OpenVPN", {"openvpn.exe", "openvpn", "openvpn-gui.exe"}},
}};

// The client family's own executables, on every platform it ships for.
const std::array<const char *, 6> kOwnProcesses = {
    "vornell.exe", "vornell", "vornellcore.exe", "vornellcore", "vornellhelperservice.exe", "vornellhelperservice"};

bool isOwnProcess(const QString &name)
{
    for (const char *own : kOwnProcesses)
        if (name == QLatin1String(own))
            return true;
    return false;
}

const char *productFor(const QString &name)
{
    for (const RivalProduct &row : kRivalTable)
        for (const char *process : row.processes)
            if (name == QLatin1String(process))
                return row.product;
    return nullptr;
}

} // namespace

QString squashForLog(const QString &text)
{
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat = flat.trimmed();
    if (flat.size() > kSquashedLogLength)
        return flat.left(kSquashedLogLength) + QStringLiteral("…");
    return flat;
}

QStringList parsePsCommands(const QString &output)
{
    QStringList names;
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.toLower() == QLatin1String("command"))
            continue;
        const QString base = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1).toLower();
        if (!base.isEmpty())
            names.append(base);
    }
    return names;
}

QStringList matchRivalApps(const QStringList &processNames)
{
    QSet<QString> found;
    for (const QString &process : processNames) {
        const QString name = process.toLower();
        if (isOwnProcess(name))
            continue;
        if (const char *product = productFor(name))
            found.insert(QString::fromUtf8(product));
    }
    QStringList products(found.cbegin(), found.cend());
    products.sort();
    return products;
}

QCoro::Task<RunningProcesses> listRunningProcesses()
{
    try {
        ProcessRequest request;
        request.program = QStringLiteral("ps");
        request.arguments = {QStringLiteral("-eo"), QStringLiteral("comm")};
        request.timeoutMs = kProcessListLimitMs;
        const ProcessResult r = co_await processRunner().run(std::move(request));
        if (r.timedOut) {
            appLog(QStringLiteral("[proxy-conflict] process enumeration timed out (2000ms; tasklist/ps wedged?) — "
                                  "returning empty (ok=false); diagnostic/scan continues"),
                   LogLevel::warning);
            co_return RunningProcesses{};
        }
        if (r.failedToStart)
            throw std::runtime_error(r.errorText.toStdString());
        if (r.exitCode != 0) {
            appLog(QStringLiteral("[proxy-conflict] ps exit=%1 stderr=").arg(r.exitCode) +
                       squashForLog(QString::fromLocal8Bit(r.standardError)) +
                       QStringLiteral(" — returning empty (ok=false)"),
                   LogLevel::warning);
            co_return RunningProcesses{};
        }
        co_return RunningProcesses{parsePsCommands(QString::fromLocal8Bit(r.standardOutput)), true};
    } catch (...) {
        appLog(QStringLiteral("[proxy-conflict] process enumeration failed: ") +
                   exceptionText(std::current_exception()) +
                   QStringLiteral("\n (returning empty (ok=false); diagnostic/scan continues)"),
               LogLevel::warning);
    }
    co_return RunningProcesses{};
}

QCoro::Task<QStringList> detectRunningConflicts()
{
    try {
        const RunningProcesses listing = co_await listRunningProcesses();
        if (listing.names.isEmpty())
            co_return QStringList();
        co_return matchRivalApps(listing.names);
    } catch (...) {
        appLog(QStringLiteral("[proxy-conflict] detectRunningConflicts unexpected error: ") +
                   exceptionText(std::current_exception()) + QStringLiteral("\n (returning empty)"),
               LogLevel::warning);
    }
    co_return QStringList();
}

} // namespace bw
