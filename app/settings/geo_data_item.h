#pragma once

// The resources page's rows: the core's four geo data files, each with the
// local file's size and age, the download location the user's core settings
// name for it, an editor of that location and a sync that asks the running
// core to fetch the file again.

#include "core/core_client.h"
#include "models/records/clash_config.h"
#include "models/records/page_states.h"
#include "platform/state/provider_container.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

struct GeoDataEntry
{
    // Title of the row and the geo type the core is asked for.
    QString label;
    // Key in the JSON form of GeoXUrl.
    QString key;
    QString fileName;
    bool operator==(const GeoDataEntry &) const = default;
};

// GEOIP, GEOSITE, MMDB, ASN: the page's order.
const QList<GeoDataEntry> &geoDataEntries();
// By label or key; none for any other text.
std::optional<GeoDataEntry> geoDataEntryNamed(const QString &name);

UpdateGeoDataParams geoDataParamsOf(const GeoDataEntry &entry);

// The location stored for key; none when the configuration holds no text there.
std::optional<QString> geoDataLocation(const ClashConfig &config, const QString &key);
QString defaultGeoDataLocation(const QString &key);
// A copy in which only geoXUrl changed, with key set to location; none when
// the locations cannot be read back.
std::optional<ClashConfig> withGeoDataLocation(const ClashConfig &config, const QString &key, const QString &location);

// The size and modification time of the file in the application-support
// directory; none when it is missing or not a readable file.
std::optional<FileInfo> geoDataFileInfo(const QString &fileName);

// How the status line writes a file's size and age.
using GeoStatusFormat = std::function<QString(const FileInfo &)>;

// Asks the core to fetch the file again. The empty reply is success; a
// reply text is raised as the error, and so is no reply at all: a core that
// never answered has fetched nothing.
QCoro::Task<void> syncGeoData(CoreClient &core, GeoDataEntry entry);

// One row of the resources page.
class GeoDataItemModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(bool hasLocation READ hasLocation NOTIFY locationChanged)
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString defaultLocation READ defaultLocation CONSTANT)
    // Read again at each change of the location and after each sync; blank
    // while there is no readable file.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusChanged)
    Q_PROPERTY(bool updating READ updating NOTIFY updatingChanged)

public:
    // core: the client a sync goes through (not owned); none means the
    // installed one at the time of the sync.
    GeoDataItemModel(ProviderContainer &container, GeoDataEntry entry, GeoStatusFormat format,
                     CoreClient *core = nullptr, QObject *parent = nullptr);
    ~GeoDataItemModel() override;

    QString label() const { return m_entry.label; }
    QString fileName() const { return m_entry.fileName; }
    bool hasLocation() const { return m_location.has_value(); }
    QString location() const { return m_location.value_or(QString()); }
    QString defaultLocation() const { return defaultGeoDataLocation(m_entry.key); }
    QString statusLine() const { return m_statusLine; }
    bool updating() const { return m_updating; }

    // Opens the text editor on the location; its answer goes to applyEdit.
    Q_INVOKABLE void edit();
    // A text equal to the location changes nothing; one that is no http,
    // https or ftp address shows "Invalid url" under the label and stores
    // nothing. True when it was stored.
    Q_INVOKABLE bool applyEdit(const QString &text);
    // Nothing while a sync of this row runs.
    Q_INVOKABLE void sync();
    Q_INVOKABLE void refreshStatus();

signals:
    void locationChanged();
    void statusChanged();
    void updatingChanged();

private:
    void setUpdating(bool on);

    ProviderContainer &m_container;
    GeoDataEntry m_entry;
    GeoStatusFormat m_format;
    CoreClient *m_core;
    std::optional<QString> m_location;
    QString m_statusLine;
    bool m_updating = false;
    Subscription m_watch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
