#include "config/selection_remap.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace bw {
namespace {

const QSet<QString> &chainProxyGroupNames()
{
    static const QSet<QString> names{
        QStringLiteral("🏠 自定义出口"),
        QStringLiteral("🏠 自定义出口节点"),
        QStringLiteral("🚪 链式入口"),
    };
    return names;
}

const QHash<QString, QString> &legacyCustomExitRenames()
{
    static const QHash<QString, QString> renames{
        {QStringLiteral("🏠 家宽出口"), QStringLiteral("🏠 自定义出口")},
        {QStringLiteral("🏠 用户家宽"), QStringLiteral("🏠 自定义出口节点")},
    };
    return renames;
}

const QHash<QString, QString> &regionFlags()
{
    // clang-format off
    static const QHash<QString, QString> flags{
        {QStringLiteral("香港"), QStringLiteral("🇭🇰")},     {QStringLiteral("马来西亚"), QStringLiteral("🇲🇾")},
        {QStringLiteral("日本"), QStringLiteral("🇯🇵")},     {QStringLiteral("印尼"), QStringLiteral("🇮🇩")},
        {QStringLiteral("美国"), QStringLiteral("🇺🇸")},     {QStringLiteral("巴西"), QStringLiteral("🇧🇷")},
        {QStringLiteral("新加坡"), QStringLiteral("🇸🇬")},   {QStringLiteral("土耳其"), QStringLiteral("🇹🇷")},
        {QStringLiteral("台湾"), QStringLiteral("🇹🇼")},     {QStringLiteral("阿根廷"), QStringLiteral("🇦🇷")},
        {QStringLiteral("俄罗斯"), QStringLiteral("🇷🇺")},   {QStringLiteral("荷兰"), QStringLiteral("🇳🇱")},
        {QStringLiteral("韩国"), QStringLiteral("🇰🇷")},     {QStringLiteral("意大利"), QStringLiteral("🇮🇹")},
        {QStringLiteral("英国"), QStringLiteral("🇬🇧")},     {QStringLiteral("西班牙"), QStringLiteral("🇪🇸")},
        {QStringLiteral("德国"), QStringLiteral("🇩🇪")},     {QStringLiteral("瑞士"), QStringLiteral("🇨🇭")},
        {QStringLiteral("法国"), QStringLiteral("🇫🇷")},     {QStringLiteral("爱尔兰"), QStringLiteral("🇮🇪")},
        {QStringLiteral("加拿大"), QStringLiteral("🇨🇦")},
        {QStringLiteral("澳大利亚"), QStringLiteral("🇦🇺")},
        {QStringLiteral("印度"), QStringLiteral("🇮🇳")},
        {QStringLiteral("泰国"), QStringLiteral("🇹🇭")},
        {QStringLiteral("越南"), QStringLiteral("🇻🇳")},
        {QStringLiteral("菲律宾"), QStringLiteral("🇵🇭")},
    };
    // clang-format on
    return flags;
}

std::optional<QString> lookup(const QHash<QString, QString> &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend())
        return std::nullopt;
    return *it;
}

} // namespace

bool isChainProxyGroupName(const QString &name)
{
    return chainProxyGroupNames().contains(name);
}

QString withRegionFlag(const QString &name)
{
    const auto flag = lookup(regionFlags(), name);
    return flag ? *flag + QLatin1Char(' ') + name : name;
}

ProxySelections remapSelectionsAfterTransform(const TransformResult &result, const ProxySelections &selections)
{
    if (result.groupMembers.isEmpty())
        return selections;

    ProxySelections out = selections;
    bool changed = false;
    for (const auto &[group, selected] : selections) {
        if (!result.wrapperGroups.isEmpty()) {
            const auto renamedGroup = lookup(result.groupRenames, group);
            if (result.wrapperGroups.contains(group) ||
                (renamedGroup && result.wrapperGroups.contains(*renamedGroup))) {
                out.remove(group);
                changed = true;
                continue;
            }
        }

        const auto membersIt = result.groupMembers.constFind(group);
        if (membersIt == result.groupMembers.cend() || membersIt->contains(selected))
            continue;
        const QStringList &members = *membersIt;

        const auto newSel = lookup(result.groupRenames, selected);
        if (newSel && members.contains(*newSel)) {
            out.insert(group, *newSel);
            changed = true;
            continue;
        }

        std::optional<QString> newName = lookup(result.proxyRenames, selected);
        if (!newName && newSel)
            newName = lookup(result.proxyRenames, *newSel);
        if (newName) {
            const QString name = withRegionFlag(*newName);
            if (members.contains(name)) {
                out.insert(group, name);
                // The flagged region name is a group of its own now; it keeps
                // what the old selection pointed at unless it has a choice.
                if (!out.contains(name))
                    out.insert(name, newSel.value_or(selected));
                changed = true;
                continue;
            }
        }

        if (members.isEmpty())
            out.remove(group);
        else
            out.insert(group, members.first());
        changed = true;
    }
    return changed ? out : selections;
}

ProxySelections stripChainSelections(const ProxySelections &selections)
{
    ProxySelections out;
    bool dropped = false;
    for (const auto &[group, selected] : selections) {
        if (isChainProxyGroupName(group) || isChainProxyGroupName(selected)) {
            dropped = true;
            continue;
        }
        out.insert(group, selected);
    }
    return dropped ? out : selections;
}

ProxySelections renameLegacyCustomExitGroups(const ProxySelections &selections)
{
    std::optional<ProxySelections> out;
    for (const auto &[group, selected] : selections) {
        const auto newGroup = lookup(legacyCustomExitRenames(), group);
        const auto newSelected = lookup(legacyCustomExitRenames(), selected);
        if (!newGroup && !newSelected)
            continue;
        if (!out)
            out = selections;
        if (newGroup)
            out->remove(group);
        out->insert(newGroup.value_or(group), newSelected.value_or(selected));
    }
    return out ? *out : selections;
}

} // namespace bw
