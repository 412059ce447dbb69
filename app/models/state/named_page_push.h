#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace bw {

// Pushes the named page on the nearest navigator above context (an object
// with pushNamedPage), else on the app's. None when no navigator took it;
// otherwise the page it made, which may be null.
std::optional<QObject *> pushNamedPageFrom(QObject *context, const QString &page, const QVariant &properties);

} // namespace bw
