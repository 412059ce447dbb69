/*
 * Turns a profile's URL into a stored profile file that the core has accepted. A fetch goes
 * through the installed HTTP client, takes the label and traffic figures from the response
 * headers, and hands the body to a validation step that writes it to a temporary file, asks the
 * core, and then replaces the profile file under the writer lock for that id. The headers are
 * parsed before anything is written, so a malformed one leaves the stored file as it was. Profiles
 * travel by value: the caller gets an updated copy back, and saving that record is left to the
 * caller.
 */
#include "config/profile_download.h"

#include "l10n/localized_texts.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "storage/files/legacy_plaintext_io.h"
#include "storage/files/managed_temp.h"
#include "storage/files/storage_error.h"
#include "storage/vault/core_validation.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/profile_files.h"

#include <QFileInfo>
#include <QUrl>

#include <exception>

namespace bw {

namespace {

// The one header of that name, compared without regard to case; a header
// sent more than once fails, since its meaning would be a guess.
std::optional<QString> singleHeader(const HttpHeaderList &headers, const QByteArray &name)
{
    std::optional<QString> found;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Even two identical values fail, and an empty first value counts as an occurrence.
        if (found)
            throw ProfileDownloadError(QStringLiteral("response header \"%1\" occurs more than once")
                                           .arg(QString::fromLatin1(name)));
        found = QString::fromUtf8(value);
    }
    return found;
}

// The value of a header with ";"-separated parameters, split into
// (name, value) pairs with quoted values unquoted; the leading value itself
// is skipped.
QList<std::pair<QString, QString>> headerParameters(const QString &text)
{
    QList<std::pair<QString, QString>> params;
    // Without a ";" there are no parameters. With one, attachment; filename="a;b.yaml" yields the
    // single pair (filename, a;b.yaml).
    qsizetype i = text.indexOf(QLatin1Char(';'));
    if (i < 0)
        return params;
    const qsizetype n = text.size();
    // Each round starts with i on a ";", so the first step moves on and the loop ends even for
    // ";;".
    while (i < n) {
        ++i; // past ';'
        while (i < n && text[i].isSpace())
            ++i;
        const qsizetype nameStart = i;
        while (i < n && text[i] != QLatin1Char('=') && text[i] != QLatin1Char(';'))
            ++i;
        const QString name = text.mid(nameStart, i - nameStart).trimmed();
        QString value;
        if (i < n && text[i] == QLatin1Char('=')) {
            ++i;
            while (i < n && text[i].isSpace())
                ++i;
            // Inside quotes a ";" belongs to the value, and spaces are kept; only unquoted values
            // are trimmed.
            if (i < n && text[i] == QLatin1Char('"')) {
                ++i;
                while (i < n && text[i] != QLatin1Char('"')) {
                    // A backslash is dropped and the character after it taken literally, so an
                    // escaped quote does not end the value. A backslash at the very end stands for
                    // itself.
                    if (text[i] == QLatin1Char('\\') && i + 1 < n)
                        ++i;
                    value += text[i];
                    ++i;
                }
                // An unclosed quote takes the rest of the text as its value, and i is already at
                // n.
                if (i < n)
                    ++i; // past the closing quote
                // Whatever stands between the closing quote and the next ";" is dropped.
                while (i < n && text[i] != QLatin1Char(';'))
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < n && text[i] != QLatin1Char(';'))
                    ++i;
                value = text.mid(valueStart, i - valueStart).trimmed();
            }
        }
        // A name without "=" is kept with an empty value; only nameless parts, as after a trailing
        // ";", are left out.
        if (!name.isEmpty())
            params.append({name, value});
    }
    return params;
}

QString catalogueText(const char *key)
{
    return LocalizedTexts().text(QString::fromLatin1(key));
}

} // namespace

Expected<SubscriptionInfo, QString> parseSubscriptionUserinfo(const std::optional<QString> &value)
{
    SubscriptionInfo info;
    // An absent header is no error. A present but empty one is: it splits into one empty part,
    // which has no "=".
    if (!value)
        return info;
    QHash<QString, qint64> stored;
    for (const QString &rawPart : value->split(QLatin1Char(';'))) {
        const QString part = rawPart.trimmed();
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() < 2)
            return unexpected(QStringLiteral("subscription-userinfo: part \"%1\" has no value").arg(part));
        bool ok = false;
        // An empty value and a number outside the qint64 range fail here too. Parts with names not
        // used below are held to the same rule.
        const qint64 number = pieces[1].trimmed().toLongLong(&ok, 10);
        if (!ok)
            return unexpected(QStringLiteral("subscription-userinfo: \"%1\" is not an integer").arg(pieces[1]));
        // A repeated name keeps its last value: "total=3; total=5" gives 5.
        stored.insert(pieces[0], number);
    }
    info.upload = stored.value(QStringLiteral("upload"), 0);
    info.download = stored.value(QStringLiteral("download"), 0);
    info.total = stored.value(QStringLiteral("total"), 0);
    info.expire = stored.value(QStringLiteral("expire"), 0);
    return info;
}

std::optional<QString> parseContentDispositionFileName(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QList<std::pair<QString, QString>> params = headerParameters(*value);
    for (const auto &[name, text] : params) {
        if (name.compare(QLatin1String("filename*"), Qt::CaseInsensitive) != 0)
            continue;
        // UTF-8''a%20b.yaml splits into "UTF-8" and "a%20b.yaml", which decodes to "a b.yaml". A
        // value without the two quotes ends this search, and the plain "filename" is tried
        // instead.
        const QStringList pieces = text.split(QStringLiteral("''"));
        if (pieces.size() >= 2)
            return QUrl::fromPercentEncoding(pieces[1].toUtf8());
        break;
    }
    for (const auto &[name, text] : params)
        if (name.compare(QLatin1String("filename"), Qt::CaseInsensitive) == 0)
            return text;
    return std::nullopt;
}

QCoro::Task<ProfileHttpResponse> getFileResponseForUrl(QString url)
{
    const QUrl target(url);
    ProfileHttpLimits limits;
    limits.timeoutMs = kProfileDownloadTimeoutMs;
    // This must be set: the default of 0 would refuse any body that is not empty.
    limits.maxBodyBytes = kHandoffMaxRawBytes;
    std::optional<ProfileHttpResponse> response;
    std::exception_ptr error;
    try {
        // The client keeps the bound itself: only it sees whether the body
        // still comes, and a bound of its own here would cut a slow line
        // that still brings it.
        response = co_await profileHttpClient().get(target, limits);
        // Checked again because another client may be installed in place of the default one.
        if (response->body.size() > limits.maxBodyBytes)
            throw ProfileBodyTooLarge(limits.maxBodyBytes, false);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return std::move(*response);

    // The full reason goes to the log, with URLs cut down; what is thrown below may say less.
    appLog(QStringLiteral("getFileResponseForUrl error ") + redactUrlsIn(exceptionText(error)), LogLevel::info);
    try {
        // Rethrown to sort it by type. A 404 from the default client arrives as badResponse and
        // becomes a catalogue text for the user, while timeouts, refused connections and the like
        // keep their kind and status so that callers can tell them apart.
        std::rethrow_exception(error);
    } catch (const HttpClientFailure &failure) {
        if (failure.kind == HttpClientFailureKind::unknown)
            throw ProfileDownloadError(catalogueText("unknownNetworkError"));
        if (failure.kind == HttpClientFailureKind::badResponse)
            throw ProfileDownloadError(catalogueText("networkException"));
        throw HttpClientFailure(failure.kind, redactUrlsIn(failure.message), failure.statusCode);
    } catch (const ProfileBodyTooLarge &) {
        throw;
    } catch (...) {
        throw ProfileDownloadError(catalogueText("unknownNetworkError"));
    }
}

QCoro::Task<QString> getProfileFile(Profile profile, bool create)
{
    const QString path = profileYamlPath(profile.id);
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well; a
    // link of either sort is left alone and nothing is created through it.
    if (info.exists() || info.isSymLink() || !create)
        co_return path;
    // The directory comes first, since the file cannot be made without it.
    if (IoResult made = ensurePrivateDir(profilesDirPath()); !made)
        throw StorageError(StorageError::Kind::fileSystem, made.error, profilesDirPath());
    if (IoResult made = ensurePrivateFile(path, true); !made)
        throw StorageError(StorageError::Kind::fileSystem, made.error, path);
    co_return path;
}

QCoro::Task<Profile> validateConfigInManagedTemp(Profile profile, QByteArray bytes)
{
    const QString temp = allocateManagedTempConfigPath();
    std::optional<Profile> updated;
    // The error is held until the temporary file is gone: co_await is not allowed inside a catch
    // block, and the deletion has to run on success and failure alike.
    std::exception_ptr error;
    try {
        co_await writeManagedTempBounded(temp, bytes);
        const QString answer = co_await validateConfig(temp);
        // An empty answer means the core accepted the file; any other text is its complaint and is
        // shown to the user.
        if (!answer.isEmpty())
            throw ProfileDownloadError(answer);
        // The bytes the core just accepted, written whole or not at all: a
        // crash mid-write leaves the previous profile in place.
        co_await legacyPlaintextIo().runAsProfileWriter(profile.id, [&profile, &bytes]() -> QCoro::Task<void> {
            const QString path = co_await getProfileFile(profile, true);
            co_await writeProfileFileAtomically(path, bytes);
        });
        // The date is set only once the write has succeeded, so updated holds a value exactly when
        // no step threw.
        Profile copy = profile;
        copy.lastUpdateDate = clock().localNow();
        updated = std::move(copy);
    } catch (...) {
        error = std::current_exception();
    }
    co_await deleteManagedTempBounded(temp);
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*updated);
}

QCoro::Task<std::optional<Profile>> downloadProfileIfMissing(Profile profile)
{
    // create is false here, or the lookup itself would make an empty file and the profile would
    // never count as missing.
    const QString path = co_await getProfileFile(profile, false);
    const QFileInfo file(path);
    if (file.exists() || file.isSymLink() || profile.url.isEmpty())
        co_return std::nullopt;
    co_return co_await fetchProfileFromUrl(std::move(profile));
}

QCoro::Task<Profile> fetchProfileFromUrl(Profile profile)
{
    const ProfileHttpResponse response = co_await getFileResponseForUrl(profile.url);
    const std::optional<QString> disposition = singleHeader(response.headers, "content-disposition");
    const std::optional<QString> userinfo = singleHeader(response.headers, "subscription-userinfo");

    const std::optional<QString> fileName = parseContentDispositionFileName(disposition);
    // The user's own label wins, then the server's file name, then the id. A blank label with the
    // file name " work.yaml " gives "work.yaml"; with no file name, profile 42 is labelled "42".
    QString label = profile.label.trimmed();
    if (label.isEmpty() && fileName)
        label = fileName->trimmed();
    if (label.isEmpty())
        label = QString::number(profile.id);

    const Expected<SubscriptionInfo, QString> info = parseSubscriptionUserinfo(userinfo);
    if (!info)
        throw ProfileDownloadError(info.error());

    Profile copy = profile;
    copy.label = label;
    // The figures are replaced as a whole, also when the response carried no such header.
    copy.subscriptionInfo = *info;
    co_return co_await validateConfigInManagedTemp(std::move(copy), response.body);
}

} // namespace bw
