#pragma once

// Keeps the system-wide hot keys in step with the user's list: on every
// change of its contents all keys are unregistered and those with a key and
// at least one modifier registered again.

#include "models/records/hot_key_action.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QList>

#include <optional>

namespace bw {

// The platform's system-wide hot keys. Linux has none, so the default
// registers nothing.
class HotKeyRegistrar
{
public:
    virtual ~HotKeyRegistrar() = default;
    virtual void unregisterAll() {}
    virtual void registerHotKey(const HotKeyAction &) {}
};

inline Replaceable<HotKeyRegistrar *> &installedHotKeyRegistrar() { return processWideSlot<HotKeyRegistrar *>(); }
HotKeyRegistrar &hotKeyRegistrar();

class HotKeyBinder final
{
public:
    explicit HotKeyBinder(ProviderContainer &container);

private:
    void bind(const QList<HotKeyAction> &actions);

    Subscription m_watch;
    std::optional<QList<HotKeyAction>> m_bound;
};

} // namespace bw
