#pragma once

// Keeps the system-wide hot keys in step with the user's list: on every
// change of its contents all keys are unregistered and those with a key and
// at least one modifier registered again, each under a fresh identifier with a
// handler that runs its action.

#include "models/records/hot_key_action.h"
#include "platform/latest_value_runner.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// The app only asks for keys that fire whichever program has the focus.
enum class HotKeyScope { system };

struct HotKeyRegistration
{
    QString identifier;
    // A USB HID usage, as the recorder stores it.
    qint64 key = 0;
    QSet<KeyboardModifier> modifiers;
    HotKeyScope scope = HotKeyScope::system;
    std::function<void()> onKeyDown;
};

// The platform's system-wide hot keys (the X11 grab in the screens target).
class HotKeyRegistrar
{
public:
    virtual ~HotKeyRegistrar() = default;
    // Releases every key the app holds and forgets their handlers.
    virtual QCoro::Task<void> unregisterAll() = 0;
    // None once the key is held; otherwise why it is not.
    virtual QCoro::Task<std::optional<QString>> registerHotKey(HotKeyRegistration registration) = 0;
};

// Where the display server offers no system-wide keys (Wayland, offscreen,
// no display): the first registration says so once; the bindings stay stored
// and editable, and each registration answers as if done, so the one line is
// all the log gets.
class UnavailableHotKeyRegistrar final : public HotKeyRegistrar
{
public:
    explicit UnavailableHotKeyRegistrar(QString platformName) : m_platform(std::move(platformName)) {}
    QCoro::Task<void> unregisterAll() override;
    QCoro::Task<std::optional<QString>> registerHotKey(HotKeyRegistration registration) override;

private:
    QString m_platform;
    bool m_told = false;
};

inline Replaceable<HotKeyRegistrar *> &installedHotKeyRegistrar() { return processWideSlot<HotKeyRegistrar *>(); }
// The installed registrar, or one that has none to offer.
HotKeyRegistrar &hotKeyRegistrar();

// What a pressed binding does: the start control, the window, the outbound
// mode, the system proxy or TUN, through the app controller's actions.
void runHotKeyAction(HotAction action);

// Unregisters all, then registers every complete binding at once; a refused
// one logs one line and leaves the others be.
QCoro::Task<void> registerHotKeys(QList<HotKeyAction> bindings);

class HotKeyBinder final
{
public:
    explicit HotKeyBinder(ProviderContainer &container);

private:
    void bind(const QList<HotKeyAction> &actions);

    // A registration round still running when the list changes again would
    // otherwise unregister keys under the next round's feet.
    LatestValueRunner<QList<HotKeyAction>> m_rounds;
    Subscription m_watch;
    std::optional<QList<HotKeyAction>> m_bound;
};

} // namespace bw
