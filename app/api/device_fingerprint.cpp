#include "api/device_fingerprint.h"

#include "api/request_signing.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/machine_identifier.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/secret_bytes.h"
#include "storage/vault/storage_key.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <exception>

namespace bw {

namespace {

bool isValidAnchor(const QString &text)
{
    static const QRegularExpression anchor(QStringLiteral("^[0-9a-f]{64}$"));
    return anchor.match(text).hasMatch();
}

QString sha256Hex(const QString &text) { return crypto::toHex(crypto::sha256(text.toUtf8())); }

QString key(const char *name) { return QString::fromLatin1(name); }

} // namespace

ApiClientIdentity &apiClientIdentity()
{
    static ApiClientIdentity identity;
    return installedApiClientIdentity().currentOr(identity);
}

CredentialBlobRewriter &credentialBlobRewriter()
{
    static CredentialBlobRewriter none;
    return installedCredentialBlobRewriter().currentOr(none);
}

DeviceAnchorStore &deviceAnchorStore()
{
    static DeviceAnchorStore store;
    return installedDeviceAnchorStore().currentOr(store);
}

QString DeviceAnchorStore::anchorPath()
{
    return QDir(Paths::appSupportDir()).filePath(QString::fromLatin1(kDeviceAnchorFileName));
}

std::optional<QString> DeviceAnchorStore::readAnchorPrefs()
{
    const std::optional<QString> stored = preferences().getString(key(kDeviceAnchorKey));
    if (stored && isValidAnchor(*stored))
        return stored;
    return std::nullopt;
}

std::optional<QString> DeviceAnchorStore::readAnchorFile()
{
    QFile file(anchorPath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString content = QString::fromUtf8(file.read(1024));
    if (isValidAnchor(content))
        return content;
    return std::nullopt;
}

void DeviceAnchorStore::_writePrefs(const QString &anchor)
{
    if (!preferences().setString(key(kDeviceAnchorKey), anchor))
        appLog(QStringLiteral("[DeviceAnchorStore] _writePrefs failed: prefs flush returned false"), LogLevel::warning);
}

void DeviceAnchorStore::_writeFile(const QString &anchor)
{
    const QString path = anchorPath();
    {
        QFile current(path);
        if (current.exists() && current.open(QIODevice::ReadOnly) && current.read(1024) == anchor.toUtf8())
            return;
    }
    const QString directory = QFileInfo(path).absolutePath();
    if (const IoResult made = ensurePrivateDir(directory); !made) {
        appLog(QStringLiteral("[DeviceAnchorStore] _writeFile failed: ") + made.error, LogLevel::warning);
        return;
    }
    const QString temporary = path + QStringLiteral(".tmp.") + QString::number(QCoreApplication::applicationPid())
                              + u'.' + QString::number(clock().nowMs() * 1000);
    QFile file(temporary);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (written) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        written = file.write(anchor.toUtf8()) == anchor.toUtf8().size() && file.flush();
    }
    const QString writeError = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(temporary);
        appLog(QStringLiteral("[DeviceAnchorStore] _writeFile failed: ") + writeError, LogLevel::warning);
        return;
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        if (QFile::exists(temporary))
            QFile::remove(temporary);
        appLog(QStringLiteral("[DeviceAnchorStore] _writeFile failed: cannot move the anchor into place"),
               LogLevel::warning);
    }
}

QCoro::Task<QString> DeviceAnchorStore::makeAnchor()
{
    std::optional<QString> source;
    try {
        source = co_await machineIdentifier().resolve();
    } catch (const std::exception &) {
        source.reset();
    }
    if (!source || source->isEmpty()) {
        try {
            source = co_await readInstallationId();
        } catch (const std::exception &) {
            source.reset();
        }
    }
    if (!source || source->isEmpty())
        source = QString::fromLatin1(
            crypto::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    co_return sha256Hex(QString::fromLatin1(kDeviceAnchorLabel) + *source);
}

QCoro::Task<QString> DeviceAnchorStore::getDeviceAnchor()
{
    // A copy: co_return of an lvalue would move the cached anchor out.
    if (m_anchor)
        co_return QString(*m_anchor);
    if (const std::optional<QString> fromPrefs = readAnchorPrefs()) {
        m_anchor = fromPrefs;
        _writeFile(*fromPrefs);
        co_return *fromPrefs;
    }
    if (const std::optional<QString> fromFile = readAnchorFile()) {
        m_anchor = fromFile;
        _writePrefs(*fromFile);
        co_return *fromFile;
    }
    const QString made = co_await makeAnchor();
    // Another caller may have made it while this one waited on the sources.
    if (m_anchor)
        co_return QString(*m_anchor);
    m_anchor = made;
    _writePrefs(made);
    _writeFile(made);
    co_return made;
}

QCoro::Task<QString> computeFingerprint()
{
    try {
        const QString anchor = co_await deviceAnchorStore().getDeviceAnchor();
        if (anchor.isEmpty())
            co_return QString();
        co_return sha256Hex(QStringLiteral("v2|") + anchor + QStringLiteral("|macos"));
    } catch (const std::exception &) {
        co_return QString();
    }
}

QCoro::Task<std::optional<QString>> getStoredFingerprint()
{
    const QString name = key(kFingerprintKey);
    if (std::optional<QString> stored = preferences().getString(name); stored && !stored->isEmpty())
        co_return stored;
    if (!sessionTokenRestoreState().blobRestoreAttempted)
        co_await sessionTokenRestore().restoreOnce();
    co_return preferences().getString(name);
}

QCoro::Task<> saveFingerprint(QString fingerprint, PrefsWriteContext context)
{
    co_await runSerializedPrefsWrite<void>(
        [fingerprint](PrefsWriteContext) -> QCoro::Task<> {
            if (!preferences().setString(key(kFingerprintKey), fingerprint))
                appLog(QStringLiteral("[ApiClient] fingerprint not stored: prefs flush returned false"),
                       LogLevel::warning);
            const std::optional<QString> access = sessionTokenStore().read(key(kAccessTokenKey));
            const std::optional<QString> refresh = sessionTokenStore().read(key(kRefreshTokenKey));
            if (access && refresh)
                co_await credentialBlobRewriter().rewriteWithFingerprint(fingerprint,
                                                                         preferences().getString(key(kInstallEpochKey)));
        },
        context);
}

QCoro::Task<> ensureFingerprint()
{
    const std::optional<QString> stored = co_await getStoredFingerprint();
    ApiClientIdentity &identity = apiClientIdentity();
    if (isValidHex64(stored)) {
        identity.fingerprint = stored;
        identity.fingerprintSource = QStringLiteral("cache");
        co_return;
    }
    const QString computed = co_await computeFingerprint();
    if (isValidHex64(computed)) {
        identity.fingerprint = computed;
        co_await saveFingerprint(computed);
        identity.fingerprintSource = QStringLiteral("regenerated_v2");
        if (stored && !stored->isEmpty())
            appLog(QStringLiteral("[ApiClient] Rebuilt invalid fingerprint (oldLen=%1, newLen=%2, algo=v2)")
                       .arg(stored->size())
                       .arg(computed.size()),
                   LogLevel::warning);
        co_return;
    }
    identity.fingerprint.reset();
    appLog(QStringLiteral("[ApiClient] Fingerprint generation returned invalid value (len=%1, algo=v2)")
               .arg(computed.size()),
           LogLevel::warning);
}

QCoro::Task<ApiHeaders> buildBaseHeaders(bool requiresAuth)
{
    if (!isValidHex64(apiClientIdentity().fingerprint))
        co_await ensureFingerprint();
    ApiClientIdentity &identity = apiClientIdentity();
    if (identity.platform.isEmpty())
        identity.platform = QStringLiteral("macos");
    ApiHeaders headers{{"content-type", "application/json"}, {"X-Site", "brindlewave"}};
    if (identity.fingerprint)
        headers.append({"X-Device-Fingerprint", identity.fingerprint->toUtf8()});
    headers.append({"X-Platform", identity.platform.toUtf8()});
    if (identity.appVersion)
        headers.append({"X-App-Version", identity.appVersion->toUtf8()});
    if (identity.appBuild)
        headers.append({"X-App-Build", identity.appBuild->toUtf8()});
    if (identity.deviceInfoHeader)
        headers.append({"X-Device-Info", identity.deviceInfoHeader->toUtf8()});
    if (requiresAuth) {
        std::optional<QString> token = co_await getAccessToken();
        if (token && !token->isEmpty()) {
            // The passing texts are zeroed: only the header keeps the token.
            QString bearer = QStringLiteral("Bearer ") + *token;
            headers.append({"authorization", bearer.toUtf8()});
            zeroBytes(bearer);
        }
        if (token)
            releaseSecret(*token);
    }
    co_return filterPrintableHeaders(std::move(headers));
}

} // namespace bw
