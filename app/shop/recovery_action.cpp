/*
 * Maps the text of a recovery step to a kind, and a kind to its icon and to whether it may be
 * tapped. The button model stores just the label and the allowed flag. Kind, icon and tappability
 * are worked out again from those two on each read, so they cannot drift apart, and one changed
 * signal serves them all.
 */
#include "shop/recovery_action.h"

#include "models/values/enum_support.h"

namespace bw {

std::optional<RecoveryActionKind> recoveryActionKindOf(const QString &label)
{
    if (label == QStringLiteral("复制诊断信息"))
        return RecoveryActionKind::copyDiagnostics;
    if (label == QStringLiteral("联系客服"))
        return RecoveryActionKind::contactSupport;
    // Two labels share one kind, so both get the same icon and the same kind name.
    if (label == QStringLiteral("退出") || label == QStringLiteral("关闭并重新打开本软件"))
        return RecoveryActionKind::exit;
    if (label == QStringLiteral("打开数据文件夹"))
        return RecoveryActionKind::openDataFolder;
    if (label == QStringLiteral("打开系统设置"))
        return RecoveryActionKind::openSystemSettings;
    if (label == QStringLiteral("打开安装目录"))
        return RecoveryActionKind::openInstallFolder;
    return std::nullopt;
}

QString recoveryActionIcon(std::optional<RecoveryActionKind> kind)
{
    if (!kind)
        return {};
    // Glyphs of the installed Material Icons font.
    switch (*kind) {
    case RecoveryActionKind::copyDiagnostics:
        return QStringLiteral("\ue14d"); // content copy
    case RecoveryActionKind::contactSupport:
        return QStringLiteral("\uf0e2"); // support agent
    case RecoveryActionKind::exit:
        return QStringLiteral("\ue879"); // exit to app
    case RecoveryActionKind::openDataFolder:
        return QStringLiteral("\ue2c8"); // folder open
    case RecoveryActionKind::openSystemSettings:
        return QStringLiteral("\ue8b8"); // settings
    case RecoveryActionKind::openInstallFolder:
        return QStringLiteral("\ue2c7"); // folder
    }
    return {};
}

bool recoveryActionTappable(std::optional<RecoveryActionKind> kind, bool allowed)
{
    // An empty kind also differs from openDataFolder, so a plain button stays tappable when
    // allowed is false. Only openDataFolder with allowed false gives false.
    return kind != RecoveryActionKind::openDataFolder || allowed;
}

void RecoveryActionButtonModel::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    emit changed();
}

void RecoveryActionButtonModel::setAllowed(bool allowed)
{
    if (allowed == m_allowed)
        return;
    m_allowed = allowed;
    emit changed();
}

QString RecoveryActionButtonModel::kind() const
{
    const std::optional<RecoveryActionKind> kind = recoveryActionKindOf(m_label);
    if (!kind)
        return {};
    // The name is passed with its explicit length, so the conversion does not depend on a
    // terminating null.
    const auto name = memberName(*kind);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace bw
