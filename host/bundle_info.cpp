/*
 * Reads the top level of an XML property list in one forward pass, splits and joins paths, and
 * reads build numbers. bundleText builds the list's path, parses the file again on every call and
 * picks out one entry, so nothing is cached between calls. The component functions work on the
 * text alone and drop trailing slashes first, while standardizedPath also needs the process's
 * current directory for a relative path.
 */
#include "bundle_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <charconv>

namespace bw::host {

namespace {

// Info.plist files are small; anything much bigger is not one.
constexpr qint64 kMaxPropertyListBytes = 4 * 1024 * 1024;

// The reader must stand on the value's start element, and a value that reads leaves it on the
// matching end element, where the search for the next key goes on. A nested element inside a text
// raises an error in the reader, not an empty result, so the caller must check hasError as well.
std::optional<QVariant> readValue(QXmlStreamReader &xml)
{
    const QStringView name = xml.name();
    if (name == QLatin1String("string"))
        return QVariant(xml.readElementText());
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qint64 value = xml.readElementText().trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double value = xml.readElementText().trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        xml.skipCurrentElement();
        return QVariant(value);
    }
    if (name == QLatin1String("date") || name == QLatin1String("data") || name == QLatin1String("array") ||
        name == QLatin1String("dict")) {
        // name is only a view into the reader, so it is copied before skipCurrentElement moves on.
        const QString kind = name.toString();
        xml.skipCurrentElement();
        return QVariant::fromValue(QStringLiteral("<%1>").arg(kind));
    }
    return std::nullopt;
}

} // namespace

std::optional<QVariantHash> readPropertyList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPropertyListBytes)
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxPropertyListBytes + 1);
    if (bytes.startsWith("bplist"))
        return std::nullopt;
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict"))
        return std::nullopt;
    QVariantHash entries;
    // Keys and values alternate. The loop ends at the dictionary's end tag but also on a parse
    // error, so the error check after it tells the two apart.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return std::nullopt;
        const QString key = xml.readElementText();
        // A key with no value after it meets the end tag here, and the whole list is refused.
        if (xml.hasError() || !xml.readNextStartElement())
            return std::nullopt;
        const auto value = readValue(xml);
        if (!value || xml.hasError())
            return std::nullopt;
        // The first of two equal keys wins, as the platform's reader does.
        if (!entries.contains(key))
            entries.insert(key, *value);
    }
    if (xml.hasError())
        return std::nullopt;
    // The rest must close the list cleanly.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            return std::nullopt;
    }
    if (xml.hasError())
        return std::nullopt;
    return entries;
}

QString infoPlistPath(const QString &bundlePath)
{
    return appendingPathComponent(bundlePath, QStringLiteral("Contents/Info.plist"));
}

std::optional<QString> bundleText(const QString &bundlePath, const QString &key)
{
    const auto list = readPropertyList(infoPlistPath(bundlePath));
    if (!list)
        return std::nullopt;
    const auto it = list->constFind(key);
    if (it == list->cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

qint64 parseBuildNumber(const QString &text)
{
    QString digits = text;
    qsizetype start = 0;
    // from_chars takes a minus but no plus, so the plus is cut off. With "+-5" the minus then
    // fails the digit check and the result is 0.
    if (digits.startsWith(QLatin1Char('+')))
        digits.remove(0, 1);
    else if (digits.startsWith(QLatin1Char('-')))
        start = 1;
    if (digits.size() == start)
        return 0;
    for (qsizetype i = start; i < digits.size(); ++i) {
        if (digits.at(i) < QLatin1Char('0') || digits.at(i) > QLatin1Char('9'))
            return 0;
    }
    const QByteArray latin = digits.toLatin1();
    qint64 value = 0;
    // 9223372036854775807 still reads; one more is out of range and gives 0.
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (error != std::errc() || end != latin.constData() + latin.size())
        return 0;
    return value;
}

namespace {

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
    // has "gz".
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString deletingLastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    // "a//b" is cut to "a/" first, so the slashes left at the end are dropped too.
    return withoutTrailingSlashes(trimmed.left(slash));
}

QString appendingPathComponent(const QString &folder, const QString &name)
{
    // Joining with a slash to an empty folder would make a relative name start at the root.
    if (folder.isEmpty())
        return name;
    const QString base = withoutTrailingSlashes(folder);
    return base == QLatin1String("/") ? base + name : base + QLatin1Char('/') + name;
}

QString standardizedPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace bw::host
