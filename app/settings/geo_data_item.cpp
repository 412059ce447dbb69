#include "settings/geo_data_item.h"

#include "controller/controller_action.h"
#include "l10n/message_lookup.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/values/url_text.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace bw {

const QList<GeoDataEntry> &geoDataEntries()
{
    static const QList<GeoDataEntry> entries{
        {QStringLiteral("GEOIP"), QStringLiteral("geoip"), QStringLiteral("GEOIP.dat")},
        {QStringLiteral("GEOSITE"), QStringLiteral("geosite"), QStringLiteral("GEOSITE.dat")},
        {QStringLiteral("MMDB"), QStringLiteral("mmdb"), QStringLiteral("GEOIP.metadb")},
        {QStringLiteral("ASN"), QStringLiteral("asn"), QStringLiteral("ASN.mmdb")},
    };
    return entries;
}

std::optional<GeoDataEntry> geoDataEntryNamed(const QString &name)
{
    for (const GeoDataEntry &entry : geoDataEntries())
        if (entry.label == name || entry.key == name)
            return entry;
    return std::nullopt;
}

UpdateGeoDataParams geoDataParamsOf(const GeoDataEntry &entry) { return {entry.label, entry.fileName}; }

std::optional<QString> geoDataLocation(const ClashConfig &config, const QString &key)
{
    const Json urls = geoXUrlToJson(config.geoXUrl);
    const auto it = urls.find(key.toStdString());
    if (it == urls.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

QString defaultGeoDataLocation(const QString &key) { return geoDataLocation(ClashConfig{}, key).value_or(QString()); }

std::optional<ClashConfig> withGeoDataLocation(const ClashConfig &config, const QString &key, const QString &location)
{
    Json urls = geoXUrlToJson(config.geoXUrl);
    urls[key.toStdString()] = toStd(location);
    auto read = geoXUrlFromJson(urls);
    if (!read)
        return std::nullopt;
    ClashConfig next = config;
    next.geoXUrl = *read;
    return next;
}

std::optional<FileInfo> geoDataFileInfo(const QString &fileName)
{
    const QFileInfo info(QDir(Paths::appSupportDir()).filePath(fileName));
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return FileInfo{info.size(), modified};
}

QCoro::Task<void> syncGeoData(CoreClient &core, GeoDataEntry entry)
{
    const std::optional<QString> reply = co_await core.updateGeoData(geoDataParamsOf(entry));
    if (!reply)
        throw std::runtime_error(currentLocalizedTexts().text(QStringLiteral("coreNoAnswer")).toStdString());
    if (!reply->isEmpty())
        throw std::runtime_error(reply->toStdString());
}

GeoDataItemModel::GeoDataItemModel(ProviderContainer &container, GeoDataEntry entry, GeoStatusFormat format,
                                   CoreClient *core, QObject *parent)
    : QObject(parent), m_container(container), m_entry(std::move(entry)), m_format(std::move(format)), m_core(core)
{
    m_location = geoDataLocation(container.read(patchClashConfigProvider), m_entry.key);
    refreshStatus();
    m_watch = container.listen(patchClashConfigProvider, [this](const ClashConfig &, const ClashConfig &now) {
        std::optional<QString> next = geoDataLocation(now, m_entry.key);
        if (next == m_location)
            return;
        m_location = std::move(next);
        emit locationChanged();
        refreshStatus();
    });
}

GeoDataItemModel::~GeoDataItemModel() { *m_alive = false; }

void GeoDataItemModel::refreshStatus()
{
    const std::optional<FileInfo> info = geoDataFileInfo(m_entry.fileName);
    QString line = info && m_format ? m_format(*info) : QString();
    if (line == m_statusLine)
        return;
    m_statusLine = std::move(line);
    emit statusChanged();
}

void GeoDataItemModel::setUpdating(bool on)
{
    if (m_updating == on)
        return;
    m_updating = on;
    emit updatingChanged();
}

void GeoDataItemModel::edit()
{
    const QVariantMap properties{{QStringLiteral("title"), m_entry.label},
                                 {QStringLiteral("value"), location()},
                                 {QStringLiteral("resetValue"), defaultLocation()}};
    const std::weak_ptr<bool> alive = m_alive;
    globalState().showAppDialog(QStringLiteral("TextEditDialog"), properties,
                                [this, alive](std::optional<QVariant> answer) {
                                    if (alive.expired() || !answer || !answer->canConvert<QString>())
                                        return;
                                    (void)applyEdit(answer->toString());
                                });
}

bool GeoDataItemModel::applyEdit(const QString &text)
{
    if (text == location())
        return false;
    if (!isUrl(text)) {
        globalState().showMessage(QStringLiteral("Invalid url"), {}, m_entry.label);
        return false;
    }
    bool stored = false;
    updateNotifierValue(m_container, patchClashConfigProvider, [&](const ClashConfig &current) {
        std::optional<ClashConfig> next = withGeoDataLocation(current, m_entry.key, text);
        stored = next.has_value();
        return next;
    });
    return stored;
}

void GeoDataItemModel::sync()
{
    if (m_updating)
        return;
    (void)[](GeoDataItemModel *self, std::weak_ptr<bool> alive, CoreClient *core, GeoDataEntry entry) -> QCoro::Task<> {
        SafeRunOptions options;
        options.asNotice = false;
        co_await safeRun(
            [self, alive, core, entry]() -> QCoro::Task<void> {
                self->setUpdating(true);
                CoreClient &client = core ? *core : CoreClient::installed().currentOr(CoreClient::instance());
                std::exception_ptr failure;
                try {
                    co_await syncGeoData(client, entry);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!alive.expired())
                    self->setUpdating(false);
                if (failure)
                    std::rethrow_exception(failure);
            },
            std::move(options));
        if (!alive.expired())
            self->refreshStatus();
    }(this, m_alive, m_core, m_entry);
}

} // namespace bw
