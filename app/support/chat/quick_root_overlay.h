#pragma once

// The root overlay of a QML window: the item named "rootOverlay" in Main.qml.
// Entries are items of a Brindlewave QML type made with their properties and
// parented to that item. QML reaches the same through the RootOverlays
// singleton: RootOverlays.insert(context, "TypeName", {props}) gives an entry
// with rebuild({props}), remove() and item.

#include "support/chat/root_overlay.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QQuickItem;

namespace bw {

class QuickRootOverlay final : public RootOverlay
{
public:
    bool isMounted(const QObject *context) const override;
    std::optional<QSize> windowSize(const QObject *context) const override;
    std::unique_ptr<OverlayEntry> insert(const QObject *context, OverlayBuilder builder) override;

    // The overlay item of the context's window, or null.
    static QQuickItem *overlayItemOf(const QObject *context);
};

// One entry made from QML.
class QmlOverlayEntry final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *item READ item CONSTANT)

public:
    QmlOverlayEntry(std::unique_ptr<OverlayEntry> entry, std::shared_ptr<QVariantMap> properties, QObject *parent);
    ~QmlOverlayEntry() override;
    QObject *item() const;
    // Sets these properties (merged over the earlier ones) on the same item.
    Q_INVOKABLE void rebuild(const QVariantMap &properties = {});
    Q_INVOKABLE void remove();

private:
    std::unique_ptr<OverlayEntry> m_entry;
    std::shared_ptr<QVariantMap> m_properties;
};

class RootOverlays final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Null (and a warning) when the context lies in no window with an overlay.
    Q_INVOKABLE QObject *insert(QObject *context, const QString &typeName, const QVariantMap &properties = {});
    Q_INVOKABLE bool isMounted(QObject *context) const;
};

// Registers RootOverlays and installs the QML overlay as the process's.
void registerRootOverlayQml();

} // namespace bw
