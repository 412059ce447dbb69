/*
 * Registers global hot keys by grabbing them on the X root window, and turns the key events that
 * come back into one callback for each hold. registerHotKey translates a binding to a keycode and
 * modifier mask and grabs it under several lock states; a complete set goes into m_grabs.
 * nativeEventFilter matches events against that list, with m_down, m_lastRelease and a polling
 * timer telling a new press from a repeat. The connection must outlive the object, which uses it
 * up to the end of its destructor.
 */
#include "shell/x11_hot_key_registrar.h"

#include "platform/evdev_hid_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

namespace bw {
namespace {

constexpr std::uint8_t kBadAccess = 10;
constexpr qint64 kNumLockUsage = 0x70053;
// The modifiers a binding can carry besides Lock; Num Lock and the others are
// never part of one.
constexpr std::uint16_t kBindingMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// xcb hands out replies and errors from malloc, so they go back through free, not delete.
struct FreeReply
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

X11HotKeyRegistrar::X11HotKeyRegistrar(xcb_connection_t *connection, std::uint32_t root)
    : m_connection(connection), m_root(root), m_context(std::make_unique<QObject>())
{
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_releaseWatch = new QTimer(m_context.get());
    m_releaseWatch->setInterval(kReleaseWatchMs);
    // If a release event never arrived, m_down would stay set and the next real press would count
    // as a repeat; asking the server for the key state clears it.
    QObject::connect(m_releaseWatch, &QTimer::timeout, m_context.get(), [this] {
        if (m_down && keyIsDown(*m_down))
            return;
        m_down.reset();
        m_releaseWatch->stop();
    });
}

X11HotKeyRegistrar::~X11HotKeyRegistrar()
{
    // The application object may already be gone when this runs.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    for (const Grab &grab : std::as_const(m_grabs))
        release(grab);
    // xcb only queues the ungrabs; the flush sends them.
    xcb_flush(m_connection);
}

// Control with Shift gives 4 | 1 = 5. No modifiers gives 0, a valid mask, while none means the
// binding cannot be expressed.
std::optional<std::uint16_t> X11HotKeyRegistrar::xModifiers(const QSet<KeyboardModifier> &modifiers)
{
    std::uint16_t mask = 0;
    for (const KeyboardModifier modifier : modifiers) {
        switch (modifier) {
        case KeyboardModifier::alt: mask |= XCB_MOD_MASK_1; break;
        case KeyboardModifier::control: mask |= XCB_MOD_MASK_CONTROL; break;
        case KeyboardModifier::shift: mask |= XCB_MOD_MASK_SHIFT; break;
        case KeyboardModifier::meta: mask |= XCB_MOD_MASK_4; break;
        case KeyboardModifier::capsLock: mask |= XCB_MOD_MASK_LOCK; break;
        case KeyboardModifier::fn: return std::nullopt;
        }
    }
    return mask;
}

std::uint16_t X11HotKeyRegistrar::numLockMask() const
{
    // The modifier Num Lock sits on is the server's choice; Mod2 is the usual.
    const std::optional<quint32> numLock = xkbKeycodeForHidUsage(kNumLockUsage);
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!mapping || !numLock)
        return XCB_MOD_MASK_2;
    // The reply is eight rows of perModifier keycodes. With four to a row, Num Lock at index 16 is
    // in row 4, so the result is 1 << 4, which is Mod2.
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (codes[modifier * perModifier + i] == *numLock)
                return std::uint16_t(1u << modifier);
    return XCB_MOD_MASK_2;
}

QCoro::Task<void> X11HotKeyRegistrar::unregisterAll()
{
    for (const Grab &grab : std::as_const(m_grabs))
        release(grab);
    m_grabs.clear();
    // A hold left over here would make the first press of a newly registered key on the same
    // keycode look like a repeat.
    m_down.reset();
    m_releaseWatch->stop();
    m_lastRelease.reset();
    sync();
    co_return;
}

bool X11HotKeyRegistrar::keyIsDown(std::uint8_t keycode) const
{
    Reply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
    // One bit per keycode: 38 is bit 6 of byte 4. No reply counts as up, which ends the watch.
    return keymap && (keymap->keys[keycode / 8] & (1u << (keycode % 8))) != 0;
}

void X11HotKeyRegistrar::sync()
{
    // One round trip: the server has let go of the keys before the caller
    // goes on, so another program may take them at once.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void X11HotKeyRegistrar::release(const Grab &grab)
{
    // Uses the variants the server granted, so a half-made grab can be undone the same way.
    for (const std::uint16_t locks : grab.lockVariants)
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | locks);
}

QCoro::Task<std::optional<QString>> X11HotKeyRegistrar::registerHotKey(HotKeyRegistration registration)
{
    const std::optional<std::uint16_t> modifiers = xModifiers(registration.modifiers);
    if (!modifiers || registration.key == kFnKeyUsage)
        co_return QStringLiteral("fn has no counterpart on X11");
    const std::optional<quint32> keycode = xkbKeycodeForHidUsage(registration.key);
    // A core X keycode is eight bits wide; a larger one would be cut by the cast below.
    if (!keycode || *keycode > 255)
        co_return QStringLiteral("key 0x%1 is outside the key table").arg(registration.key, 0, 16);

    // A grab matches the lock state exactly, so the key is grabbed once more
    // for each lock that may happen to be on; Caps Lock only when the binding
    // does not ask for it itself.
    const std::uint16_t numLock = numLockMask();
    // For Control with Shift (5) and Num Lock on Mod2 (16) the grabbed masks are 5, 21, 7 and 23.
    QList<std::uint16_t> variants{0, numLock};
    if (!(*modifiers & XCB_MOD_MASK_LOCK))
        variants << XCB_MOD_MASK_LOCK << std::uint16_t(XCB_MOD_MASK_LOCK | numLock);

    Grab grab{.identifier = registration.identifier,
              .keycode = std::uint8_t(*keycode),
              .modifiers = *modifiers,
              .lockVariants = {},
              .onKeyDown = std::move(registration.onKeyDown)};
    QList<xcb_void_cookie_t> cookies;
    for (const std::uint16_t locks : variants)
        cookies << xcb_grab_key_checked(m_connection, 1, m_root, grab.modifiers | locks, grab.keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::optional<std::uint8_t> failure;
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        // Each cookie is checked even after a failure, so lockVariants lists exactly the grabs to
        // give back; the first error code is the one reported.
        Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookies[i]));
        if (error)
            failure = failure.value_or(error->error_code);
        else
            grab.lockVariants << variants[i];
    }
    if (failure) {
        // Half a key would fire only in some lock states: give back what was had.
        release(grab);
        sync();
        if (*failure == kBadAccess)
            co_return QStringLiteral("the key is held by another program");
        co_return QStringLiteral("the X server refused the grab (error %1)").arg(*failure);
    }
    m_grabs << std::move(grab);
    co_return std::nullopt;
}

bool X11HotKeyRegistrar::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout.
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (key->event != m_root)
        return false;
    if (type == XCB_KEY_RELEASE) {
        if (m_down != key->detail)
            return false;
        m_down.reset();
        m_releaseWatch->stop();
        m_lastRelease = {key->detail, key->time};
        return true;
    }
    for (const Grab &grab : std::as_const(m_grabs)) {
        // Num Lock and pointer button bits drop out of the comparison: state 21 (Control, Shift,
        // Mod2) masked with 77 gives 5. Caps Lock counts only when the binding names it.
        const std::uint16_t compared = kBindingMask | (grab.modifiers & XCB_MOD_MASK_LOCK);
        if (key->detail != grab.keycode || (key->state & compared) != grab.modifiers)
            continue;
        // A held chord repeats: as more presses (detectable repeat) or as a
        // release and press at one time stamp. One hold is one action.
        const bool repeat = m_down == key->detail ||
                            (m_lastRelease && m_lastRelease->first == key->detail && m_lastRelease->second == key->time);
        m_down = key->detail;
        m_releaseWatch->start();
        // Run from the event loop, not from inside the filter, so a callback may call
        // unregisterAll without changing m_grabs under this loop. m_context as the receiver
        // cancels it once the registrar is gone.
        if (!repeat && grab.onKeyDown)
            QTimer::singleShot(0, m_context.get(), grab.onKeyDown);
        return true;
    }
    return false;
}

std::unique_ptr<HotKeyRegistrar> makeSystemHotKeyRegistrar()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *connection = x11->connection();
            // The grabs go on the root of the first screen; without a connection or a screen the
            // unavailable registrar is returned.
            const xcb_setup_t *setup = connection ? xcb_get_setup(connection) : nullptr;
            if (setup && xcb_setup_roots_length(setup) > 0)
                return std::make_unique<X11HotKeyRegistrar>(connection, xcb_setup_roots_iterator(setup).data->root);
        }
    }
    return std::make_unique<UnavailableHotKeyRegistrar>(platform.isEmpty() ? QStringLiteral("none") : platform);
}

} // namespace bw
