#pragma once

// What the service says about its newest build, and how an update check ends.

#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <variant>

namespace bw {

// One architecture's package of an offered build.
struct ArchDownload
{
    QString url;
    QString sha256;
    QStringList mirrors;
    bool operator==(const ArchDownload &) const = default;
};

struct UpdateInfo
{
    QString version;
    qint64 versionCode = 0;
    // "required" for an update the user may not put off, "silent" for one
    // that is never offered in a dialog.
    QString updateType = QStringLiteral("recommended");
    QString changelog;
    QString downloadUrl;
    QStringList mirrors;
    qint64 fileSize = 0;
    // Hex digest of the package.
    QString sha256;
    // A web page to download the build by hand.
    QString fallbackPage;
    QString portableUrl;
    QString portableSha256;
    qint64 portableFileSize = 0;
    // By architecture name ("arm64", "amd64"); entries without a URL are left out.
    QMap<QString, ArchDownload> archDownloads;
    bool operator==(const UpdateInfo &) const = default;
};

// Exactly "required": anything else may be put off.
inline bool isRequiredUpdate(const UpdateInfo &info)
{
    return info.updateType == QLatin1String("required");
}

// The service answered the update check with an error envelope.
class UpdateCheckError final : public std::exception
{
public:
    explicit UpdateCheckError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The server offers a newer build that runs here.
struct UpdateAvailable
{
    UpdateInfo info;
    bool operator==(const UpdateAvailable &) const = default;
};
// Nothing newer for this build.
struct NoUpdate
{
    bool operator==(const NoUpdate &) const = default;
};
// The server said "nothing newer" while this machine already knows a higher
// build: a lagging answer that must not clear local update state.
struct NonAuthoritativeDemote
{
    bool operator==(const NonAuthoritativeDemote &) const = default;
};
// The request or the reading of its reply failed; error is its text.
struct CheckFailed
{
    QString error;
    bool operator==(const CheckFailed &) const = default;
};

using UpdateCheckOutcome = std::variant<UpdateAvailable, NoUpdate, NonAuthoritativeDemote, CheckFailed>;

} // namespace bw
