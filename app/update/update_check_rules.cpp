/*
 * Turns the reply's JSON into an UpdateInfo, then judges it by URL extension, version order and
 * urgency. The small readers at the top set how strict parsing is: wrongly typed texts, lists and
 * objects throw UpdateFormatError, while unreadable numbers become 0. Later steps build on that
 * zero, as versionKey does when it leaves out a missing code. The functions keep no state between
 * calls, so they can be called in any order.
 */
#include "update/update_check_rules.h"

#include "models/records/app_log.h"

namespace bw {

namespace {

// Marked noreturn so that the readers below can call it in a branch and go on as if the type were
// proved.
[[noreturn]] void malformed(const QString &what)
{
    throw UpdateFormatError(("malformed update info: " + what).toStdString());
}

// Absent and null read as empty; any other non-text value is malformed.
QString textAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        malformed(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return fromStd(it->get<std::string>());
}

// A number never makes the reply malformed: absent, null and unreadable values all give 0.
qint64 lenientAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? 0 : parseLenientInt(*it);
}

// One element that is not a text refuses the whole list; it is not dropped silently.
QStringList textListAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_array())
        malformed(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    QStringList out;
    for (const Json &element : *it) {
        if (!element.is_string())
            malformed(QStringLiteral("\"%1\" holds a non-text element").arg(QLatin1String(key)));
        out.append(fromStd(element.get<std::string>()));
    }
    return out;
}

const Json &objectAt(const Json &object, const char *key)
{
    static const Json empty = Json::object();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return empty;
    if (!it->is_object())
        malformed(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    return *it;
}

// A decimal integer with an optional sign and nothing else.
std::optional<qint64> decimal(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // toLongLong ignores whitespace at the ends, so the trimmed comparison is what refuses " 7".
    if (!ok || text.trimmed() != text)
        return std::nullopt;
    return value;
}

qint64 versionPart(const QStringList &parts, int index, const QString &whole)
{
    // Missing parts count as zero, which makes "1.4" equal to "1.4.0".
    if (index >= parts.size())
        return 0;
    const std::optional<qint64> value = decimal(parts[index]);
    if (!value)
        throw UpdateFormatError(("invalid version part in \"" + whole + "\"").toStdString());
    return *value;
}

// Reduces a 64-bit difference before it becomes an int. Plain narrowing could lose it: 4294967296
// would turn into 0 and read as equal.
int sign(qint64 d)
{
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

} // namespace

qint64 parseLenientInt(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return qint64(value.get<quint64>());
    if (value.is_string())
        return decimal(fromStd(value.get<std::string>())).value_or(0);
    return 0;
}

UpdateInfo parseUpdateInfo(const Json &data)
{
    // find() on a JSON array or number simply finds nothing, so without this test such a reply
    // would pass as an update with every field empty.
    if (!data.is_object())
        malformed(QStringLiteral("data is not an object"));
    UpdateInfo info;
    info.version = textAt(data, "version");
    info.versionCode = lenientAt(data, "version_code");
    const auto type = data.find("update_type");
    // Only an absent or null type becomes "recommended"; an empty text stays empty.
    info.updateType = type == data.end() || type->is_null() ? QStringLiteral("recommended") : textAt(data, "update_type");
    info.changelog = textAt(data, "changelog");
    const Json &download = objectAt(data, "download");
    info.downloadUrl = textAt(download, "url");
    info.mirrors = textListAt(download, "mirrors");
    info.fileSize = lenientAt(download, "file_size");
    info.sha256 = textAt(download, "sha256");
    info.fallbackPage = textAt(data, "fallback_page");
    const Json &portable = objectAt(data, "portable_download");
    info.portableUrl = textAt(portable, "url");
    info.portableSha256 = textAt(portable, "sha256");
    info.portableFileSize = lenientAt(portable, "file_size");
    const auto arch = data.find("arch_downloads");
    // This block is more lenient than the others: a value that is not an object is ignored, as is
    // an entry that is not one. Inside an entry the strict readers apply again, so a numeric
    // sha256 still throws.
    if (arch != data.end() && arch->is_object()) {
        for (auto it = arch->begin(); it != arch->end(); ++it) {
            if (!it.value().is_object())
                continue;
            ArchDownload entry{textAt(it.value(), "url"), textAt(it.value(), "sha256"),
                               textListAt(it.value(), "mirrors")};
            // Entries without a URL are dropped, so the map holds only architectures that offer
            // something to download.
            if (!entry.url.isEmpty())
                info.archDownloads.insert(fromStd(it.key()), std::move(entry));
        }
    }
    return info;
}

bool isInstallerExtensionOk(const QString &url)
{
    QString path = url.trimmed();
    // An empty URL passes, so a reply without a main download is not refused for its extension.
    if (path.isEmpty())
        return true;
    // "App.DMG?f=a.zip#top" is cut to "App.DMG" and accepted, while "App.zip?f=a.dmg" is cut to
    // "App.zip" and refused.
    if (const qsizetype q = path.indexOf(u'?'); q >= 0)
        path.truncate(q);
    if (const qsizetype h = path.indexOf(u'#'); h >= 0)
        path.truncate(h);
    path = path.toLower();
    return path.endsWith(QLatin1String(".dmg")) || path.endsWith(QLatin1String(".pkg"));
}

bool isInstallerUrlForPlatform(const UpdateInfo &info)
{
    if (!isInstallerExtensionOk(info.downloadUrl))
        return false;
    // One wrong architecture URL refuses the whole update, even if it belongs to another
    // architecture than this machine's.
    for (auto it = info.archDownloads.cbegin(); it != info.archDownloads.cend(); ++it) {
        if (!isInstallerExtensionOk(it->url)) {
            appLog(QStringLiteral("[UpdateService] arch_downloads.%1 URL has wrong extension for this platform: %2")
                       .arg(it.key(), it->url));
            return false;
        }
    }
    if (!info.portableUrl.isEmpty() && !isInstallerExtensionOk(info.portableUrl))
        appLog(QStringLiteral("[UpdateService] portable_download URL wrong extension but non-Windows (portable never "
                              "consumed here) — non-blocking: ") +
               info.portableUrl);
    for (const QString &mirror : info.mirrors) {
        if (!isInstallerExtensionOk(mirror))
            appLog(QStringLiteral("[UpdateService] mirror URL extension mismatch (non-blocking): ") + mirror);
    }
    return true;
}

int compareVersionStrings(const QString &a, const QString &b)
{
    struct Split
    {
        QStringList parts;
        std::optional<QString> build;
    };
    // Splits at the first plus: "1.4.2+140" gives the parts 1, 4, 2 and the build 140. No plus
    // means no build, which later counts as 0.
    const auto split = [](const QString &v) {
        const qsizetype plus = v.indexOf(u'+');
        if (plus < 0)
            return Split{v.split(u'.'), std::nullopt};
        return Split{v.left(plus).split(u'.'), v.mid(plus + 1)};
    };
    const Split sa = split(a);
    const Split sb = split(b);
    // The first part is always there, so an empty text fails on it.
    for (int i = 0; i < 3; ++i) {
        // Parts compare as numbers, so "1.4.2" is below "1.4.10". The first difference ends the
        // comparison, so a bad part after it goes unnoticed, and a fourth dotted part is not read.
        if (const int d = sign(versionPart(sa.parts, i, a) - versionPart(sb.parts, i, b)))
            return d;
    }
    const auto build = [](const Split &s, const QString &whole) -> qint64 {
        if (!s.build)
            return 0;
        // The build goes through versionPart to get the same error. "1.4.2+" has a present but
        // empty build, so it throws when the first three parts tie.
        return versionPart(QStringList{*s.build}, 0, whole);
    };
    return sign(build(sa, a) - build(sb, b));
}

int urgencyRank(const std::optional<QString> &urgency)
{
    if (!urgency)
        return 0;
    const QString u = urgency->trimmed().toLower();
    if (u == QLatin1String("critical"))
        return 3;
    if (u == QLatin1String("urgent"))
        return 2;
    if (u == QLatin1String("normal"))
        return 1;
    return 0;
}

// Unlike urgencyRank, which gives an unknown word 0, this raises it to "normal", which ranks 1.
QString normalizeUrgency(const QString &urgency)
{
    const QString u = urgency.trimmed().toLower();
    if (u == QLatin1String("urgent") || u == QLatin1String("critical"))
        return u;
    return QStringLiteral("normal");
}

QString versionKey(const UpdateInfo &info)
{
    // 0 is what parsing leaves for a missing code, so "1.4.2" is not turned into "1.4.2+0".
    if (info.versionCode < 1)
        return info.version;
    return info.version + u'+' + QString::number(info.versionCode);
}

} // namespace bw
