/*
 * Prepares a core for use and records what it can do. initCore writes the geo files and then sends
 * the init request. Around such a request, a caller runs beginCapsHandshake, puts the parsed reply
 * into the handshake's status and runs completeCapsHandshake, which publishes the capabilities
 * only if the attempt and the connection are still the same. The startup functions describe a
 * profile's files for start-up decisions and diagnosis.
 */
#include "core/core_init.h"

#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "platform/paths.h"
#include "storage/vault/handoff_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

// Outside the namespace: the resource initialiser is a global symbol. Naming it
// also keeps the linker from dropping the files out of a static archive.
static void initGeoResources()
{
    Q_INIT_RESOURCE(geo_data);
}

namespace bw {

namespace {

// A missing key or a value that is not an array gives an empty set. Elements that are not integers
// are skipped and duplicates fall together: [1, 2, "3", 2] gives {1, 2}.
QSet<qint64> integersOf(const Json &map, const char *key)
{
    QSet<qint64> out;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_array())
        return out;
    for (const Json &element : *it)
        if (element.is_number_integer())
            out.insert(element.get<qint64>());
    return out;
}

QString setText(const QSet<qint64> &set)
{
    // A QSet has no fixed order, so the values are sorted to give equal sets equal text, such as
    // "{1, 2}"; an empty set gives "{}".
    QList<qint64> sorted(set.begin(), set.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (qint64 v : sorted)
        parts.append(QString::number(v));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString profilesDir(const QString &homeDir)
{
    return QDir(homeDir).filePath(QStringLiteral("profiles"));
}

QString flag(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

CoreInitStatus parseCoreInitStatus(const std::optional<Json> &reply)
{
    CoreInitStatus status;
    if (!reply)
        return status;
    // A bare boolean carries no capabilities; caps stays unset, and completeCapsHandshake then
    // publishes nothing.
    if (reply->is_boolean()) {
        status.init = reply->get<bool>();
        return status;
    }
    if (!reply->is_object())
        return status;
    const auto init = reply->find("init");
    // The type is tested before the value is read, because get would throw on anything but a
    // boolean.
    status.init = init != reply->end() && init->is_boolean() && init->get<bool>();
    const auto caps = reply->find("caps");
    // A caps object without the two lists still sets caps, with empty sets. That differs from no
    // caps at all: the first can be published, the second cannot.
    if (caps != reply->end() && caps->is_object())
        status.caps = CoreCapabilityVersions{integersOf(*caps, "handoff"), integersOf(*caps, "vault")};
    return status;
}

QString PublishedCoreCaps::toString() const
{
    return QStringLiteral("caps(handoff: ") + setText(caps.handoff) + QStringLiteral(", vault: ") +
           setText(caps.vault) + QLatin1Char(')');
}

void publishCaps(HandoffStore &store, const PublishedCoreCaps &caps)
{
    CoreCapabilities stored;
    // The serial of the connection is stored with the versions, which ties them to that
    // connection.
    stored.connectionGeneration = qint64(caps.token.serial);
    for (qint64 v : caps.caps.handoff)
        stored.handoffVersions.insert(int(v));
    for (qint64 v : caps.caps.vault)
        stored.vaultVersions.insert(int(v));
    store.setCoreCapabilities(std::move(stored));
    appLog(QStringLiteral("[caps] published ") + caps.toString());
}

void invalidateCaps(HandoffStore &store, const QString &reason)
{
    // With nothing stored there is nothing to withdraw, so repeated calls write no further log
    // lines.
    if (!store.coreCapabilities())
        return;
    store.setCoreCapabilities(std::nullopt);
    appLog(QStringLiteral("[caps] invalidated (reason=") + reason + QLatin1Char(')'));
}

// Has to run before the init request, since the token taken here is what completeCapsHandshake
// compares with. The invalidate callback is used only here and is not kept.
CapsHandshake beginCapsHandshake(std::function<bool()> isCurrent,
                                 std::function<std::optional<CoreConnectionToken>()> currentToken,
                                 std::function<void(const QString &)> invalidate,
                                 std::function<void(const PublishedCoreCaps &)> publish)
{
    CapsHandshake h;
    h.isCurrent = std::move(isCurrent);
    h.currentToken = std::move(currentToken);
    h.publish = std::move(publish);
    h.wasCurrent = h.isCurrent();
    h.tokenBefore = h.currentToken();
    // A current attempt withdraws the old capabilities at once, so nobody relies on them while the
    // core is being asked. A superseded attempt must not, because it would wipe what the newer one
    // has published.
    if (h.wasCurrent)
        invalidate(QStringLiteral("initCore-entry"));
    else
        appLog(QStringLiteral("[caps] handshake: stale attempt ticket — skip invalidate/publish (a newer attempt owns "
                              "the snapshot)"));
    return h;
}

// Expects the caller to have set the status. Each early return leaves published false, so a later
// call can still succeed; after a publish, further calls do nothing.
void completeCapsHandshake(CapsHandshake &h)
{
    if (h.published)
        return;
    // The attempt must have been current at both ends; one that was stale at the start invalidated
    // nothing and so may not publish either.
    if (!h.wasCurrent || !h.isCurrent()) {
        appLog(QStringLiteral("[caps] publish skipped: attempt superseded"));
        return;
    }
    if (!h.status || !h.status->caps) {
        appLog(QStringLiteral("[caps] publish skipped: caps absent (legacy core path)"));
        return;
    }
    // The token is read again after the reply. If the link reconnected in between, the two differ,
    // and the reply cannot be tied to the connection open now.
    const std::optional<CoreConnectionToken> now = h.currentToken();
    if (!h.tokenBefore || !now) {
        appLog(QStringLiteral("[caps] publish skipped: connection token null (before=") +
               (h.tokenBefore ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" now=") +
               (now ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'));
        return;
    }
    if (!(*now == *h.tokenBefore)) {
        appLog(QStringLiteral("[caps] publish skipped: connection generation changed during probe"));
        return;
    }
    // Set before the callback runs, so a callback that comes back into this function does not
    // publish twice.
    h.published = true;
    h.publish(PublishedCoreCaps{*now, *h.status->caps});
}

const QList<QString> &geoDataFileNames()
{
    static const QList<QString> names{QStringLiteral("GEOIP.metadb"), QStringLiteral("GEOIP.dat"),
                                      QStringLiteral("GEOSITE.dat"), QStringLiteral("ASN.mmdb")};
    return names;
}

void initGeo(const QString &homeDir)
{
    // The static's initialiser runs once per process, and it has to come before the first open of
    // a ":/assets/data/" path, which finds nothing until the resources are registered.
    static const bool resourcesReady = (initGeoResources(), true);
    Q_UNUSED(resourcesReady);
    try {
        if (!QDir().mkpath(homeDir))
            throw std::runtime_error("cannot create " + homeDir.toStdString());
        for (const QString &name : geoDataFileNames()) {
            const QString target = QDir(homeDir).filePath(name);
            // Only existence counts: a file already there is kept whatever it holds.
            if (QFileInfo::exists(target))
                continue;
            QFile asset(QStringLiteral(":/assets/data/") + name);
            if (!asset.open(QIODevice::ReadOnly))
                throw std::runtime_error("missing asset " + name.toStdString());
            const QByteArray bytes = asset.readAll();
            // QSaveFile writes to a temporary file and puts it in place on commit. A failed write
            // thus leaves no partial target, which the existence test above would take for
            // finished on the next run.
            QSaveFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
                throw std::runtime_error("cannot write " + target.toStdString() + ": " + out.errorString().toStdString());
        }
    } catch (const std::exception &e) {
        // Files written before the failure stay, so the next run skips them and goes on with the
        // missing ones.
        appLog(QStringLiteral("[initGeo] Failed to write geo assets: ") + QString::fromUtf8(e.what()), LogLevel::error);
    }
}

QCoro::Task<bool> initCore(CoreClient &client, QString homeDir, qint64 version)
{
    // Comes first so that the files are in place when the core initialises. A failure here is only
    // logged, and the init request is still sent.
    initGeo(homeDir);
    co_return co_await client.initClash(InitParams{homeDir, version});
}

namespace startup {

bool isProfileReadable(const QString &homeDir, qint64 profileId)
{
    // The legacy file is looked for only when the ".bin" file is absent.
    if (QFileInfo::exists(QDir(profilesDir(homeDir)).filePath(QString::number(profileId) + QStringLiteral(".bin"))))
        return true;
    return probeLegacyProfileYaml(homeDir, profileId).has_value();
}

std::optional<QString> probeLegacyProfileYaml(const QString &homeDir, qint64 profileId)
{
    const QString path = QDir(profilesDir(homeDir)).filePath(QString::number(profileId) + QStringLiteral(".yaml"));
    if (QFileInfo::exists(path))
        return path;
    return std::nullopt;
}

// For a profile whose ".bin" file is the only entry in the directory this gives "bin=1 raw=0
// legacy=0 profiles_dir=1 dir_entries=1".
QString profileFileFacts(const QString &homeDir, qint64 profileId)
{
    const QDir dir(profilesDir(homeDir));
    const QString id = QString::number(profileId);
    const bool dirExists = dir.exists();
    // Hidden and system entries count too. A missing directory shows as "?", which keeps it apart
    // from an empty one, shown as 0.
    const QString entries =
        dirExists ? QString::number(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                                        .size())
                  : QStringLiteral("?");
    return QStringLiteral("bin=") + flag(QFileInfo::exists(dir.filePath(id + QStringLiteral(".bin")))) +
           QStringLiteral(" raw=") + flag(QFileInfo::exists(dir.filePath(id + QStringLiteral(".raw.bin")))) +
           QStringLiteral(" legacy=") + flag(probeLegacyProfileYaml(homeDir, profileId).has_value()) +
           QStringLiteral(" profiles_dir=") + flag(dirExists) + QStringLiteral(" dir_entries=") + entries;
}

QString staleProfileSnapshot(const QString &homeDir, qint64 profileId, std::optional<bool> listed)
{
    QStringList errors;
    QString row = QStringLiteral("?");
    // An unknown listing leaves "?" in db_row and adds a probe_errors entry, so it cannot be
    // mistaken for "not listed", which is 0.
    if (listed)
        row = flag(*listed);
    else
        errors.append(QStringLiteral("db_row:unavailable"));
    QStringList security;
    for (const auto &[id, detail] : startupNeighbours().envBlockerFindings())
        if (id.contains(QLatin1String("security")))
            security.append(detail);
    // An empty list does not tell a scan without findings from one that has not run, and the text
    // says so.
    const QString av = security.isEmpty() ? QStringLiteral("none-or-not-yet-scanned") : security.join(QLatin1Char('|'));
    QString out = QStringLiteral("[diag stale-profile id=") + QString::number(profileId) + QStringLiteral("] ") +
                  profileFileFacts(homeDir, profileId) + QStringLiteral(" db_row=") + row +
                  QStringLiteral(" platform=macos av=") + av;
    if (!errors.isEmpty())
        out += QStringLiteral(" probe_errors=") + errors.join(QLatin1Char(','));
    return out;
}

} // namespace startup

} // namespace bw
