#include "models/records/app_setting_props.h"
#include "models/records/hot_key_action.h"
#include "models/records/network_props.h"
#include "models/records/theme_props.h"

#include <algorithm>

namespace bw {

QList<DashboardWidget> defaultDashboardWidgets()
{
    return {DashboardWidget::tunButton, DashboardWidget::vpnButton, DashboardWidget::outboundMode};
}

QList<DashboardWidget> dashboardWidgetsOrDefault(const Json *array)
{
    if (!array || !array->is_array())
        return defaultDashboardWidgets();
    QList<DashboardWidget> widgets;
    for (const Json &e : *array) {
        const auto w = e.is_string() ? fromWireName<DashboardWidget>(e.get_ref<const std::string &>()) : std::nullopt;
        if (!w)
            return defaultDashboardWidgets();
        widgets.append(*w);
    }
    return widgets;
}

QList<QString> defaultBypassDomains()
{
    return {
        // Large domestic services, reached directly rather than through a line.
        QStringLiteral("*.qq.com"), QStringLiteral("*.baidu.com"), QStringLiteral("*.taobao.com"),
        QStringLiteral("*.alipay.com"), QStringLiteral("*.jd.com"),
        // "172.2*" stands as the first release stored it; the migration compares
        // stored lists against it text by text.
        QStringLiteral("localhost"), QStringLiteral("*.local"), QStringLiteral("127.*"), QStringLiteral("10.*"),
        QStringLiteral("172.16.*"), QStringLiteral("172.17.*"), QStringLiteral("172.18.*"),
        QStringLiteral("172.19.*"), QStringLiteral("172.2*"), QStringLiteral("172.30.*"), QStringLiteral("172.31.*"),
        QStringLiteral("192.168.*"), QStringLiteral("169.254.*"), QStringLiteral("*.lan"),
        QStringLiteral("*.home.arpa"),
    };
}

QList<qint64> defaultPrimaryColors()
{
    return {0xFF795548, 0xFF03A9F4, 0xFFFFFF00, 0xFFBBC9CC, 0xFFABD397, kStoredThemePrimaryColor, 0xFF665390};
}

ThemeProps storedConfigThemeDefault()
{
    ThemeProps t;
    t.primaryColor = kStoredThemePrimaryColor;
    return t;
}

ThemeProps themePropsFromJsonOrDefault(const Json *section)
{
    if (!section || section->is_null())
        return storedConfigThemeDefault();
    auto theme = fromJson<ThemeProps>(*section);
    return theme ? *theme : storedConfigThemeDefault();
}

namespace settings_codecs {

bool readDashboardWidgets(const Json &value, AppSettingProps &record, JsonError &err)
{
    if (!value.is_array()) {
        err.message = QStringLiteral("expected a list");
        return false;
    }
    record.dashboardWidgets = dashboardWidgetsOrDefault(&value);
    return true;
}

Json writeDashboardWidgets(const AppSettingProps &record)
{
    return toJson(record.dashboardWidgets);
}

bool readModifiers(const Json &value, HotKeyAction &record, JsonError &err)
{
    return readJson(value, record.modifiers, err);
}

Json writeModifiers(const HotKeyAction &record)
{
    QList<KeyboardModifier> ordered(record.modifiers.cbegin(), record.modifiers.cend());
    std::sort(ordered.begin(), ordered.end());
    return toJson(ordered);
}

} // namespace settings_codecs

} // namespace bw
