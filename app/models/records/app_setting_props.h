#pragma once

#include "models/records/enums_settings.h"
#include "models/values/record_json.h"

namespace bw {

// The default dashboard cards, also what an unreadable stored list becomes.
QList<DashboardWidget> defaultDashboardWidgets();

// The connectivity check that answers 204 with an empty body.
inline QString defaultTestUrl() { return QStringLiteral("https://www.gstatic.com/generate_204"); }

// Application behaviour switches; the parts that read them give their effects.
struct AppSettingProps
{
    std::optional<QString> locale;
    QList<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = defaultTestUrl();
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool backgroundUpdateDownload = true;
    bool showLabel = false;
    bool disclaimerAccepted = false;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    RestoreStrategy restoreStrategy = RestoreStrategy::compatible;
    bool showTrayTitle = true;
    bool operator==(const AppSettingProps &) const = default;
};
BOOST_DESCRIBE_STRUCT(AppSettingProps, (),
                      (locale, dashboardWidgets, onlyStatisticsProxy, autoLaunch, silentLaunch, autoRun, openLogs,
                       closeConnections, testUrl, isAnimateToPage, autoCheckUpdate, backgroundUpdateDownload,
                       showLabel, disclaimerAccepted, minimizeOnExit, hidden, developerMode, restoreStrategy,
                       showTrayTitle))

// The stored dashboard cards, or the default list as a whole when there is no
// array or any entry names no card: a half-known list would hide cards the
// user never removed. Never fails.
QList<DashboardWidget> dashboardWidgetsOrDefault(const Json *array);

namespace settings_codecs {
bool readDashboardWidgets(const Json &value, AppSettingProps &record, JsonError &err);
Json writeDashboardWidgets(const AppSettingProps &record);
} // namespace settings_codecs

template <>
struct JsonRecord<AppSettingProps> : JsonRecordDefaults
{
    static constexpr std::array fieldCodecs{FieldCodec<AppSettingProps>{
        "dashboardWidgets", &settings_codecs::readDashboardWidgets, &settings_codecs::writeDashboardWidgets}};
};

} // namespace bw
