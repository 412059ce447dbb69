#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace bw {

// Every default that stands in for an owner which is not built or not
// installed goes through here, so that a seam the running app forgot to
// connect shows in its log instead of passing for "nothing happened".
//
// The first time a seam is reached in this process one line goes out,
// "[placeholder] <seam> reached: no owner installed", and the name is kept.
// The line is written through the writer the app log installs (the runtime
// log), else to qWarning.
void placeholderReached(const QString &seam);

// The seams reached so far in this process, in the order first reached.
QStringList reachedPlaceholders();
// Forgets what was reached (tests that check one seam after another).
void resetReachedPlaceholders();

// Where the line goes; the app log installs itself here.
using PlaceholderLineWriter = std::function<void(const QString &line)>;
void setPlaceholderLineWriter(PlaceholderLineWriter writer);

// The line written for a seam, for readers of the log.
QString placeholderLine(const QString &seam);

} // namespace bw
