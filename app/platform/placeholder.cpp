/*
 * Records each seam name the first time it is reached and reports it once, through the installed
 * writer or qWarning. One mutex guards the names and the writer.
 */
#include "platform/placeholder.h"

#include <QtGlobal>

#include <mutex>

namespace bw {

namespace {

struct PlaceholderBook
{
    std::mutex mutex;
    QStringList reached;
    PlaceholderLineWriter writer;
};

// Never destroyed: a default may be reached while statics go.
PlaceholderBook &book()
{
    static auto *b = new PlaceholderBook;
    return *b;
}

} // namespace

QString placeholderLine(const QString &seam)
{
    return QStringLiteral("[placeholder] ") + seam + QStringLiteral(" reached: no owner installed");
}

void placeholderReached(const QString &seam)
{
    PlaceholderLineWriter writer;
    {
        PlaceholderBook &b = book();
        std::lock_guard lock(b.mutex);
        if (b.reached.contains(seam))
            return;
        b.reached.append(seam);
        // Copied so that it runs after the lock is released; a writer that itself reaches a
        // placeholder would otherwise deadlock.
        writer = b.writer;
    }
    const QString line = placeholderLine(seam);
    if (writer)
        writer(line);
    else
        qWarning("%s", qPrintable(line));
}

QStringList reachedPlaceholders()
{
    PlaceholderBook &b = book();
    std::lock_guard lock(b.mutex);
    return b.reached;
}

void resetReachedPlaceholders()
{
    PlaceholderBook &b = book();
    std::lock_guard lock(b.mutex);
    // The writer stays installed, and a seam reached again is reported again.
    b.reached.clear();
}

void setPlaceholderLineWriter(PlaceholderLineWriter writer)
{
    PlaceholderBook &b = book();
    std::lock_guard lock(b.mutex);
    // An empty writer brings qWarning back.
    b.writer = std::move(writer);
}

} // namespace bw
