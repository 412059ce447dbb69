#pragma once

// The hot-key editor's rules: display texts of physical keys and bindings,
// what a key press records, and the checks before a binding is stored.

#include "models/records/hot_key_action.h"
#include "platform/state/provider_container.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

namespace bw {

// Physical key (HID usage) -> its label; 83 entries.
const QHash<qint64, QString> &hotKeyLabels();
// The label of a key, "Unknown" for one the table lacks.
QString hotKeyLabel(qint64 usage);
// The label of a modifier: that of its first physical key.
QString hotKeyModifierLabel(KeyboardModifier modifier);
// "No HotKey" without a key; else the modifiers (alt, capsLock, control, fn,
// meta, shift), one blank apart, then "+" when there are any, then the key.
QString formatHotKey(const HotKeyAction &binding);

// Complete: a key and at least one modifier.
bool isCompleteHotKey(const HotKeyAction &binding);

// Records from the dialog's own key events: the held keys are those pressed
// and not yet released while the dialog had the focus.
class HotKeyRecording
{
public:
    explicit HotKeyRecording(HotKeyAction binding) : m_binding(std::move(binding)) {}

    const HotKeyAction &binding() const { return m_binding; }
    const QSet<qint64> &heldKeys() const { return m_held; }

    // A press of the key: it is held from now on, becomes the binding's key,
    // and the modifiers are those with a held key that is not this one.
    void press(qint64 usage);
    // Only forgets the key: a release records nothing.
    void release(qint64 usage);
    // The keys held when the focus left are never released to the dialog.
    void clearHeld() { m_held.clear(); }

private:
    HotKeyAction m_binding;
    QSet<qint64> m_held;
};

enum class HotKeyConfirmOutcome { incomplete, conflict, stored };

// The check without the store: an incomplete binding, or one whose key and
// modifier set a stored binding of any action (this one too) already has.
HotKeyConfirmOutcome checkHotKey(const QList<HotKeyAction> &stored, const HotKeyAction &binding);
// Replaces the entry of the binding's action, or appends it.
QList<HotKeyAction> withHotKey(QList<HotKeyAction> list, const HotKeyAction &binding);

// Confirm: refused bindings are told in the message dialog ("tip") and
// nothing is stored.
HotKeyConfirmOutcome confirmHotKey(ProviderContainer &container, const HotKeyAction &binding);
// Remove: the action's binding is stored with no key and no modifiers.
void removeHotKey(ProviderContainer &container, HotAction action);

} // namespace bw
