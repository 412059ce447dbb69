#include "diagnostics/security_software.h"

#include "shell/startup_failure_report.h"
#include "system_proxy/rival_apps.h"

namespace bw {

QStringList matchSecurityProducts(const QStringList &processNames)
{
    // The executables each product runs while it guards the machine, by
    // their lower-cased base names.
    static const QList<std::pair<QString, QStringList>> products = {
        {QStringLiteral("360 安全卫士"), {"360safe.exe", "360tray.exe", "360safe", "360tray"}},
        {QStringLiteral("360 杀毒"), {"360sd.exe", "360rp.exe", "360sd", "360rp"}},
        {QStringLiteral("火绒安全"), {"hipstray.exe", "hipsdaemon.exe", "hipsmain.exe", "hipstray", "hipsdaemon"}},
        {QStringLiteral("腾讯电脑管家"), {"qqpctray.exe", "qqpcrtp.exe", "qqpcmgr.exe", "qqpctray", "qqpcmgr"}},
        {QStringLiteral("金山毒霸"), {"kxetray.exe", "kxescore.exe", "kxemain.exe", "kxetray", "kxescore"}},
        {QStringLiteral("2345 安全卫士"), {"2345safetray.exe", "2345mpcsafe.exe", "2345safetray"}},
        {QStringLiteral("瑞星杀毒"), {"ravmond.exe", "rstray.exe", "rsmain.exe", "ravmond", "rstray"}},
    };
    QStringList found;
    for (const auto &[product, executables] : products)
        for (const QString &exe : executables)
            if (processNames.contains(exe, Qt::CaseInsensitive)) {
                found.append(product);
                break;
            }
    return found;
}

QCoro::Task<QStringList> detectRunningSecurityProducts()
{
    const RunningProcesses listing = co_await listRunningProcesses();
    co_return matchSecurityProducts(listing.names);
}

QCoro::Task<SecuritySoftwareDetection> detectSecuritySoftware()
{
    const SecuritySoftwareDetector detector = installedSecuritySoftwareDetector().current();
    try {
        if (detector)
            co_return SecuritySoftwareDetection{co_await detector()};
        co_return SecuritySoftwareDetection{co_await detectRunningSecurityProducts()};
    } catch (...) {
        co_return SecuritySoftwareDetection{};
    }
}

QString trustGuideFor(const QString &product)
{
    static const std::pair<const char *, const char *> guides[] = {
        {"360 安全卫士", "\"木马查杀 / 安全防护中心\" → \"信任区 / 操作中心\" → 添加目录"},
        {"360 杀毒", "\"设置 / 标题栏设置\" → \"文件白名单 / 信任区\" → 添加目录"},
        {"火绒安全", "右上角\"菜单\" → \"信任区\" → 添加文件夹"},
        {"腾讯电脑管家", "\"病毒查杀 / 设置中心\" → \"信任区(信任设置)\" → 添加文件夹"},
        {"金山毒霸", "\"设置中心 → 安全防护 → 信任设置\",或首页\"闪电杀毒 → 信任区\" → 添加"},
        {"2345 安全卫士", "主界面\"设置 / 更多\" → \"信任区 / 白名单\" → 添加文件夹"},
        {"瑞星杀毒", "右上角\"设置 / 菜单\" → \"白名单 / 信任区\" → 添加文件夹"},
    };
    for (const auto &[name, guide] : guides)
        if (product == QString::fromUtf8(name))
            return QString::fromUtf8(guide);
    return QStringLiteral("打开主界面,找到\"信任区 / 白名单 / 排除项\",添加文件夹");
}

QString securitySoftwareTrustGuide(const SecuritySoftwareDetection &detection, const QString &app)
{
    const QStringList &products = detection.productNames;
    if (products.size() == 1)
        return QStringLiteral("在「") + products.front() + QStringLiteral("」的\"信任区 / 白名单\"里把 ") + app +
               QStringLiteral(" 设为信任:") + trustGuideFor(products.front()) + QStringLiteral(";设置后重启 ") + app +
               QStringLiteral("。");
    QStringList lines;
    for (const QString &p : products)
        lines << QStringLiteral("· 「") + p + QStringLiteral("」:") + trustGuideFor(p);
    return QStringLiteral("检测到多个安全软件,请逐个把 ") + app + QStringLiteral(" 设为信任:\n") +
           lines.join(QLatin1Char('\n')) + QStringLiteral("\n设置后重启 ") + app + QStringLiteral("。");
}

} // namespace bw
