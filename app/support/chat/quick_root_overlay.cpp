/*
 * Makes QML items by type name and hangs them in the rootOverlay item of the context's window.
 * insert runs the builder, compiles or reuses the component, creates the item and returns an entry
 * that keeps the builder for later rebuilds. For QML callers, RootOverlays wraps that entry in a
 * QmlOverlayEntry, which shares one property map with the builder, so changed values reach the
 * item on the next rebuild.
 */
#include "support/chat/quick_root_overlay.h"

#include <QHash>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QEventLoop>
#include <QTimer>
#include <QQuickItem>
#include <QQuickWindow>

namespace bw {

namespace {

const QQuickItem *itemOf(const QObject *context)
{
    return qobject_cast<const QQuickItem *>(context);
}

// Accepts a QQuickWindow itself or an item placed in one. Null, other objects such as models, and
// items without a window give null, which isMounted reports as false.
QQuickWindow *windowOf(const QObject *context)
{
    if (!context)
        return nullptr;
    if (auto *window = qobject_cast<QQuickWindow *>(const_cast<QObject *>(context)))
        return window;
    if (const QQuickItem *item = itemOf(context))
        return item->window();
    return nullptr;
}

// Destroying the entry removes its item. The item can also go earlier with its window; the
// QPointer is then null and both methods do nothing.
class QuickEntry final : public OverlayEntry
{
public:
    QuickEntry(QQuickItem *item, OverlayBuilder builder) : m_item(item), m_builder(std::move(builder)) {}
    ~QuickEntry() override { remove(); }

    void rebuild() override
    {
        if (!m_item || !m_builder)
            return;
        // Only the properties are used here; the type name is ignored. A property left out keeps
        // its value: after {a: 1, b: 2}, a recipe of {a: 3} leaves b at 2.
        const OverlayEntryRecipe recipe = m_builder();
        for (auto it = recipe.properties.cbegin(); it != recipe.properties.cend(); ++it)
            m_item->setProperty(it.key().toUtf8().constData(), it.value());
    }
    void remove() override
    {
        if (QQuickItem *item = m_item.data()) {
            // Cleared first, so a handler that is run by hiding the item and calls remove again
            // finds nothing to do.
            m_item.clear();
            item->setVisible(false);
            item->setParentItem(nullptr);
            item->deleteLater();
        }
    }
    QObject *item() const override { return m_item.data(); }

private:
    QPointer<QQuickItem> m_item;
    OverlayBuilder m_builder;
};

QQmlComponent *componentFor(QQmlEngine *engine, const QString &typeName)
{
    // One compiled component per engine and type.
    static QHash<QPair<QQmlEngine *, QString>, QPointer<QQmlComponent>> cache;
    // The engine owns the component, so a slot goes null with its engine, and an engine later made
    // at the same address gets a new component. A type that failed to compile stays cached with
    // its error.
    QPointer<QQmlComponent> &slot = cache[{engine, typeName}];
    if (!slot) {
        auto *component = new QQmlComponent(engine, engine);
        component->setData(QStringLiteral("import Brindlewave\n%1 {}\n").arg(typeName).toUtf8(),
                           QUrl(QStringLiteral("rootoverlay:%1").arg(typeName)));
        slot = component;
    }
    return slot.data();
}

} // namespace

QQuickItem *QuickRootOverlay::overlayItemOf(const QObject *context)
{
    QQuickWindow *window = windowOf(context);
    if (!window || !window->contentItem())
        return nullptr;
    return window->contentItem()->findChild<QQuickItem *>(QStringLiteral("rootOverlay"));
}

bool QuickRootOverlay::isMounted(const QObject *context) const { return windowOf(context) != nullptr; }

std::optional<QSize> QuickRootOverlay::windowSize(const QObject *context) const
{
    QQuickWindow *window = windowOf(context);
    if (!window || window->width() <= 0 || window->height() <= 0)
        return std::nullopt;
    return window->size();
}

std::unique_ptr<OverlayEntry> QuickRootOverlay::insert(const QObject *context, OverlayBuilder builder)
{
    QQuickItem *overlay = overlayItemOf(context);
    if (!overlay)
        throw NoRootOverlay("the context lies in no window with a root overlay");
    QQmlEngine *engine = qmlEngine(overlay);
    if (!engine)
        throw NoRootOverlay("the root overlay has no QML engine");
    const OverlayEntryRecipe recipe = builder();
    QQmlComponent *component = componentFor(engine, recipe.typeName);
    // A type whose imports are still being read compiles on the loader's
    // thread; asking a component that is not ready to create crashes.
    if (component && component->isLoading()) {
        // A nested event loop, so other events run meanwhile, user input excepted. It ends when
        // the status changes or after 5 seconds.
        QEventLoop wait;
        QObject::connect(component, &QQmlComponent::statusChanged, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Neither ready nor failed means still loading after the wait; a compile error has its own
    // message below.
    if (component && !component->isError() && !component->isReady())
        throw NoRootOverlay(("cannot make " + recipe.typeName + ": it did not load").toStdString());
    if (!component || component->isError())
        throw NoRootOverlay(("cannot make " + recipe.typeName + ": " + (component ? component->errorString() : QString()))
                                .toStdString());
    QObject *made = component->createWithInitialProperties(recipe.properties, qmlContext(overlay));
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        delete made;
        throw NoRootOverlay(("cannot make " + recipe.typeName + ": " + component->errorString()).toStdString());
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // The object parent decides the item's lifetime, the parent item where it is drawn; it needs
    // both to show and to go with the overlay.
    item->setParent(overlay);
    item->setParentItem(overlay);
    return std::make_unique<QuickEntry>(item, std::move(builder));
}

QmlOverlayEntry::QmlOverlayEntry(std::unique_ptr<OverlayEntry> entry, std::shared_ptr<QVariantMap> properties,
                                 QObject *parent)
    : QObject(parent), m_entry(std::move(entry)), m_properties(std::move(properties))
{
}

QmlOverlayEntry::~QmlOverlayEntry() = default;

QObject *QmlOverlayEntry::item() const { return m_entry ? m_entry->item() : nullptr; }

void QmlOverlayEntry::rebuild(const QVariantMap &properties)
{
    // The builder holds this same map, so {a: 1, b: 2} rebuilt with {a: 3} sets a to 3 and b to 2
    // again.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        m_properties->insert(it.key(), it.value());
    if (m_entry)
        m_entry->rebuild();
}

void QmlOverlayEntry::remove()
{
    if (m_entry)
        m_entry->remove();
}

QObject *RootOverlays::insert(QObject *context, const QString &typeName, const QVariantMap &properties)
{
    auto shared = std::make_shared<QVariantMap>(properties);
    try {
        auto entry = rootOverlay().insert(context, [typeName, shared] { return OverlayEntryRecipe{typeName, *shared}; });
        // Lives as long as its item, whether or not the caller keeps it.
        QObject *item = entry->item();
        // Parented to the item, the handle dies with it; the entry's pointer is null by then, so
        // its closing remove does nothing.
        auto *handle = new QmlOverlayEntry(std::move(entry), shared, item);
        QQmlEngine::setObjectOwnership(handle, QQmlEngine::CppOwnership);
        return handle;
    } catch (const std::exception &error) {
        // A C++ exception must not pass into the QML engine, so script callers get null instead.
        qWarning("RootOverlays.insert: %s", error.what());
        return nullptr;
    }
}

bool RootOverlays::isMounted(QObject *context) const { return rootOverlay().isMounted(context); }

void registerRootOverlayQml()
{
    static QuickRootOverlay overlay;
    static const bool registered = [] {
        installedRootOverlay().exchange(&overlay);
        // QML calls this factory once per engine, and the engine owns the object made.
        qmlRegisterSingletonType<RootOverlays>("Brindlewave", 1, 0, "RootOverlays",
                                               [](QQmlEngine *, QJSEngine *) -> QObject * { return new RootOverlays; });
        qmlRegisterUncreatableType<QmlOverlayEntry>("Brindlewave", 1, 0, "OverlayEntry",
                                                    QStringLiteral("made by RootOverlays.insert"));
        return true;
    }();
    (void)registered;
}

} // namespace bw
