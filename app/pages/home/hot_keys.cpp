/*
 * Holds the label table for physical keys, records key presses into a binding and decides whether
 * that binding may be stored. A press updates the held keys and rebuilds the binding from them;
 * confirming checks the result against the provider's list and writes it or shows a message.
 * Confirming and removing share one write path, which replaces the action's entry in the list.
 * Keys are identified by HID usage throughout.
 */
#include "pages/home/hot_keys.h"

#include "l10n/message_lookup.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/evdev_hid_keys.h"

namespace bw {
namespace {

// Puts the id on the HID keyboard page, 0x07, in the bits above the low 16: kb(0x04) is 0x70004,
// the A key.
constexpr qint64 kb(int id) { return 0x70000 | id; }

QHash<qint64, QString> buildLabels()
{
    QHash<qint64, QString> labels;
    // The letters are contiguous, so i = 25 gives 0x1D, the Z key.
    for (int i = 0; i < 26; ++i)
        labels.insert(kb(0x04 + i), QString(QChar('A' + i)));
    // The digits 1 to 9 fill 0x1E to 0x26, and 0 follows the 9 at 0x27, so it is inserted on its
    // own.
    for (int i = 0; i < 9; ++i)
        labels.insert(kb(0x1E + i), QString(QChar('1' + i)));
    labels.insert(kb(0x27), QStringLiteral("0"));
    const std::pair<int, const char *> named[] = {
        {0x28, "ENTER"}, {0x29, "ESCAPE"}, {0x2A, "BACKSPACE"}, {0x2B, "TAB"}, {0x2C, "SPACE"},
        {0x2D, "-"},     {0x2E, "="},      {0x2F, "["},         {0x30, "]"},   {0x31, "\\"},
        {0x33, ";"},     {0x34, "\""},     {0x35, "`"},         {0x36, ","},   {0x37, "."},
        {0x38, "/"},     {0x39, "CAPSLOCK"}, {0x4A, "HOME"},    {0x4B, "PAGEUP"}, {0x4C, "DELETE"},
        {0x4D, "END"},   {0x4E, "PAGEDOWN"}, {0xE0, "CTRL"},    {0xE1, "SHIFT"}, {0xE2, "ALT"},
        {0xE4, "CTRL"},  {0xE5, "SHIFT"},  {0xE6, "ALT"},
    };
    for (const auto &[id, text] : named)
        labels.insert(kb(id), QString::fromLatin1(text));
    for (int i = 0; i < 12; ++i)
        labels.insert(kb(0x3A + i), QStringLiteral("F%1").arg(i + 1));
    labels.insert(kb(0x4F), QStringLiteral("→"));
    labels.insert(kb(0x50), QStringLiteral("←"));
    labels.insert(kb(0x51), QStringLiteral("↓"));
    labels.insert(kb(0x52), QStringLiteral("↑"));
    labels.insert(kb(0xE3), QStringLiteral("⌘"));
    labels.insert(kb(0xE7), QStringLiteral("⌘"));
    labels.insert(kFnKeyUsage, QStringLiteral("FN"));
    return labels;
}

// formatHotKey() shows modifiers in this order. press() walks the array too, so a modifier absent
// from it would be neither recorded nor shown.
constexpr KeyboardModifier kModifierOrder[] = {KeyboardModifier::alt,  KeyboardModifier::capsLock,
                                               KeyboardModifier::control, KeyboardModifier::fn,
                                               KeyboardModifier::meta, KeyboardModifier::shift};

bool isKeyOf(KeyboardModifier modifier, qint64 usage)
{
    for (const ModifierKey &k : modifierKeys(modifier))
        if (qint64(k.usage) == usage)
            return true;
    return false;
}

void store(ProviderContainer &container, const HotKeyAction &binding)
{
    // The new list is built from the old one inside the update, which carries the other actions'
    // bindings over. The callback holds binding by reference, so it has to run while binding is
    // alive.
    updateNotifierValue(container, hotKeyActionsProvider, [&binding](const QList<HotKeyAction> &old) {
        return std::optional<QList<HotKeyAction>>(withHotKey(old, binding));
    });
}

} // namespace

const QHash<qint64, QString> &hotKeyLabels()
{
    // Built on the first call and shared afterwards; the language guarantees a single
    // initialisation even when threads arrive together.
    static const QHash<qint64, QString> labels = buildLabels();
    return labels;
}

QString hotKeyLabel(qint64 usage) { return hotKeyLabels().value(usage, QStringLiteral("Unknown")); }

QString hotKeyModifierLabel(KeyboardModifier modifier)
{
    // front() needs modifierKeys() to give at least one key for the modifier.
    return hotKeyLabel(qint64(modifierKeys(modifier).front().usage));
}

QString formatHotKey(const HotKeyAction &binding)
{
    // The key alone decides: modifiers without a key are also shown as no hot key.
    if (!binding.key)
        return localizedText("noHotKey");
    QStringList modifiers;
    for (KeyboardModifier m : kModifierOrder)
        if (binding.modifiers.contains(m))
            modifiers.append(hotKeyModifierLabel(m));
    QString shown = modifiers.join(QLatin1Char(' '));
    // If alt and control have 0xE2 and 0xE0 as their first keys, both with key 0x04 read "ALT
    // CTRL+A"; without modifiers the text is just "A".
    if (!modifiers.isEmpty())
        shown += QLatin1Char('+');
    return shown + hotKeyLabel(*binding.key);
}

bool isCompleteHotKey(const HotKeyAction &binding) { return binding.key.has_value() && !binding.modifiers.isEmpty(); }

void HotKeyRecording::press(qint64 usage)
{
    m_held.insert(usage);
    QSet<KeyboardModifier> modifiers;
    for (KeyboardModifier m : kModifierOrder) {
        // The whole modifier is skipped, not just the pressed key, so pressing one of its keys
        // while another of them is held does not make it modify itself. A modifier key pressed
        // alone thus yields a key with no modifiers, which counts as incomplete.
        if (isKeyOf(m, usage))
            continue;
        for (const ModifierKey &k : modifierKeys(m))
            if (m_held.contains(qint64(k.usage)))
                modifiers.insert(m);
    }
    // Key and modifiers are both overwritten, so nothing of an earlier press lingers. With control
    // held, pressing A and then B leaves control and B.
    m_binding.key = usage;
    m_binding.modifiers = modifiers;
}

// The binding survives, so the user can let go of the keys and still confirm.
void HotKeyRecording::release(qint64 usage) { m_held.remove(usage); }

HotKeyConfirmOutcome checkHotKey(const QList<HotKeyAction> &stored, const HotKeyAction &binding)
{
    // Has to come before the comparison: removed actions are stored without key and modifiers, and
    // another empty binding would equal them and be reported as a conflict.
    if (!isCompleteHotKey(binding))
        return HotKeyConfirmOutcome::incomplete;
    for (const HotKeyAction &other : stored)
        if (other.key == binding.key && other.modifiers == binding.modifiers)
            return HotKeyConfirmOutcome::conflict;
    return HotKeyConfirmOutcome::stored;
}

QList<HotKeyAction> withHotKey(QList<HotKeyAction> list, const HotKeyAction &binding)
{
    // The list is a by-value parameter, so the edit leaves the caller's list alone. A replaced
    // entry keeps its position.
    for (HotKeyAction &entry : list)
        if (entry.action == binding.action) {
            entry = binding;
            return list;
        }
    list.append(binding);
    return list;
}

HotKeyConfirmOutcome confirmHotKey(ProviderContainer &container, const HotKeyAction &binding)
{
    // The outcome "stored" means so far that the binding may be stored; the write follows in its
    // case below.
    const HotKeyConfirmOutcome outcome = checkHotKey(container.read(hotKeyActionsProvider), binding);
    switch (outcome) {
    case HotKeyConfirmOutcome::incomplete:
        globalState().showMessage(localizedText("inputCorrectHotkey"), [](std::optional<bool>) {}, QString(), false);
        break;
    case HotKeyConfirmOutcome::conflict:
        globalState().showMessage(localizedText("hotkeyConflict"), [](std::optional<bool>) {}, QString(), false);
        break;
    case HotKeyConfirmOutcome::stored:
        store(container, binding);
        break;
    }
    return outcome;
}

void removeHotKey(ProviderContainer &container, HotAction action)
{
    HotKeyAction cleared;
    cleared.action = action;
    // Bypasses checkHotKey(), which would refuse the empty binding as incomplete. The action keeps
    // an entry in the list.
    store(container, cleared);
}

} // namespace bw
