#pragma once

#include <QString>
#include <QVariantHash>

#include <optional>

namespace bw::host {

// The top-level dictionary of an XML property list: texts as QString,
// integers as qint64, reals as double, Booleans as bool; dates, data, arrays
// and dictionaries are kept only as their element name, since nothing here
// reads inside them. A binary or malformed list does not read at all.
std::optional<QVariantHash> readPropertyList(const QString &path);

// "<bundle>/Contents/Info.plist" of a bundle folder.
QString infoPlistPath(const QString &bundlePath);

// One text value of a bundle's Info.plist; none when the list does not read or
// the key holds something else.
std::optional<QString> bundleText(const QString &bundlePath, const QString &key);

// A build number: an optional single sign, then ASCII digits only, within the
// signed 64-bit range. Anything else is 0.
qint64 parseBuildNumber(const QString &text);

// Path handling the way the platform's path texts do it: the last component,
// its extension, the path without its last component (a trailing "/" is
// dropped first; "/" stays "/"), and a name joined below a folder.
QString lastPathComponent(const QString &path);
QString pathExtension(const QString &path);
QString deletingLastPathComponent(const QString &path);
QString appendingPathComponent(const QString &folder, const QString &name);
// Absolute, with ".", ".." and doubled "/" removed; links are not resolved.
QString standardizedPath(const QString &path);

} // namespace bw::host
