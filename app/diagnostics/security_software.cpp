#include "diagnostics/security_software.h"

#include "shell/startup_failure_report.h"

namespace bw {

QCoro::Task<SecuritySoftwareDetection> detectSecuritySoftware()
{
    const SecuritySoftwareDetector detector = installedSecuritySoftwareDetector().current();
    if (!detector)
        co_return SecuritySoftwareDetection{};
    try {
        co_return SecuritySoftwareDetection{co_await detector()};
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
