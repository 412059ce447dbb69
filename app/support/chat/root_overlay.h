#pragma once

// The window's root overlay: a layer above the page navigator and under the
// notices (Main.qml's "rootOverlay"). Long-lived views that float over every
// page live there: the chat panel, the chat page, the floating ball and the
// first-run tour.
//
// An entry is made by a builder that names a QML type of the Brindlewave
// module and the properties to give it. Rebuilding runs the builder again and
// sets the new properties on the same item, so a view keeps its inner state
// (a loaded web page) across rebuilds. Removing destroys the item.
//
// A "context" is any item inside a window (a page, a button); it is mounted
// while it lives and sits in a window. Logic code holds contexts as QObject.

#include "platform/replaceable.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace bw {

struct OverlayEntryRecipe
{
    // A QML type of the Brindlewave module, e.g. "SupportPage".
    QString typeName;
    QVariantMap properties;
};
using OverlayBuilder = std::function<OverlayEntryRecipe()>;

class OverlayEntry
{
public:
    virtual ~OverlayEntry() = default;
    virtual void rebuild() = 0;
    // Destroys the item; rebuild and remove afterwards do nothing.
    virtual void remove() = 0;
    // The item made, or null once removed (or for a fake).
    virtual QObject *item() const = 0;
};

// Thrown when a context has no window or its window no overlay.
class NoRootOverlay : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class RootOverlay
{
public:
    virtual ~RootOverlay() = default;
    virtual bool isMounted(const QObject *context) const = 0;
    // The context's window size in logical pixels, when known.
    virtual std::optional<QSize> windowSize(const QObject *context) const = 0;
    // Builds the entry into the overlay of the context's window; throws
    // NoRootOverlay when there is none.
    virtual std::unique_ptr<OverlayEntry> insert(const QObject *context, OverlayBuilder builder) = 0;
};

// The installed overlay (not owned): the QML one in the running app, a fake in
// tests; empty means none, and every insert throws.
inline Replaceable<RootOverlay *> &installedRootOverlay() { return processWideSlot<RootOverlay *>(); }
RootOverlay &rootOverlay();

} // namespace bw
