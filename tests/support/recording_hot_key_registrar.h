#pragma once

// The system-wide hot keys as a test sees them: records unregisterAll and
// each registration in call order, refuses the keys it is told to, can hold
// registrations open to show they run side by side, and presses a held key.
//
//   RecordingHotKeyRegistrar keys;
//   const ScopedOverride use(installedHotKeyRegistrar(), &keys);
//   keys.press(0x7000E, {KeyboardModifier::control});

#include "platform/one_shot.h"
#include "shell/hot_key_binder.h"

#include <QStringList>

namespace bw::test {

class RecordingHotKeyRegistrar final : public HotKeyRegistrar
{
public:
    QCoro::Task<void> unregisterAll() override
    {
        calls.append(QStringLiteral("unregisterAll"));
        held.clear();
        co_return;
    }

    QCoro::Task<std::optional<QString>> registerHotKey(HotKeyRegistration registration) override
    {
        calls.append(QStringLiteral("register %1").arg(registration.key, 0, 16));
        started.append(registration);
        if (holdRegistrations)
            co_await gate;
        if (refusedKeys.contains(registration.key))
            co_return QStringLiteral("refused by the test");
        held.append(registration);
        co_return std::nullopt;
    }

    // Lets every held-open registration finish.
    void releaseRegistrations() { gate.complete(); }

    // Runs the handler of the held key with exactly these modifiers; false when none is held.
    bool press(qint64 key, const QSet<KeyboardModifier> &modifiers) const
    {
        for (const HotKeyRegistration &r : held) {
            if (r.key == key && r.modifiers == modifiers) {
                r.onKeyDown();
                return true;
            }
        }
        return false;
    }

    QStringList calls;
    QList<HotKeyRegistration> started;
    QList<HotKeyRegistration> held;
    QSet<qint64> refusedKeys;
    bool holdRegistrations = false;

private:
    SettleSignal gate;
};

} // namespace bw::test
