#pragma once

// System-wide hot keys on X11: each binding is a passive grab of its key on
// the root window, so the press reaches the app whichever window has the
// focus; the presses arrive through a native event filter on Qt's own
// connection. Elsewhere (Wayland, offscreen, no display) there are none.

#include "shell/hot_key_binder.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

struct xcb_connection_t;
class QTimer;

namespace bw {

class X11HotKeyRegistrar final : public HotKeyRegistrar, public QAbstractNativeEventFilter
{
public:
    // The connection stays Qt's (or the caller's); root is the window grabbed on.
    X11HotKeyRegistrar(xcb_connection_t *connection, std::uint32_t root);
    ~X11HotKeyRegistrar() override;
    X11HotKeyRegistrar(const X11HotKeyRegistrar &) = delete;
    X11HotKeyRegistrar &operator=(const X11HotKeyRegistrar &) = delete;

    QCoro::Task<void> unregisterAll() override;
    QCoro::Task<std::optional<QString>> registerHotKey(HotKeyRegistration registration) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // How often a chord that is down is looked at: short enough that the
    // second press a user can make finds the first let go.
    static constexpr int kReleaseWatchMs = 40;

    // The X modifier mask of a binding's modifiers; none when one of them
    // (fn) has no X modifier.
    static std::optional<std::uint16_t> xModifiers(const QSet<KeyboardModifier> &modifiers);

private:
    struct Grab
    {
        QString identifier;
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        // The lock states the key was also grabbed under.
        QList<std::uint16_t> lockVariants;
        std::function<void()> onKeyDown;
    };

    void release(const Grab &grab);
    void sync();
    std::uint16_t numLockMask() const;
    bool keyIsDown(std::uint8_t keycode) const;
    void watchRelease();

    xcb_connection_t *m_connection;
    std::uint32_t m_root;
    QList<Grab> m_grabs;
    // The grabbed key last pressed and not yet released, and the last release
    // of one (key code, server time), which tell a held key from a new press.
    std::optional<std::uint8_t> m_down;
    std::optional<std::pair<std::uint8_t, std::uint32_t>> m_lastRelease;
    // Handlers run from the event loop, not inside Qt's event dispatch; they
    // go with this object.
    std::unique_ptr<QObject> m_context;
    // While a chord is down, asks the server now and then whether its key
    // still is: the release of a grabbed key does not always reach the root
    // window, and without it the next press would pass for a repeat.
    QTimer *m_releaseWatch = nullptr;
};

// The registrar this display server allows: the X11 grab under the xcb
// platform, otherwise the one that only says there is none.
std::unique_ptr<HotKeyRegistrar> makeSystemHotKeyRegistrar();

} // namespace bw
