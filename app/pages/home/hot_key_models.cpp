/*
 * Turns the stored hot-key bindings into rows for QML and backs the dialog that edits one of them.
 * The list model reads the provider again on each call and signals when the provider changes; its
 * factory method starts a recorder from a copy of one binding. Key events alter that copy alone,
 * and the provider is written on confirm or remove. The write then returns to the list through its
 * subscription.
 */
#include "pages/home/hot_key_models.h"

#include "l10n/message_lookup.h"
#include "models/state/settings_providers.h"
#include "platform/evdev_hid_keys.h"

#include <boost/describe/enum_to_string.hpp>

#include <QQmlEngine>

namespace bw {
namespace {

// rows() appends in this order and recorder() indexes the same array, so a row's position is the
// index that opens its recorder.
constexpr HotAction kActions[] = {HotAction::start, HotAction::view, HotAction::mode, HotAction::proxy,
                                  HotAction::tun};
constexpr KeyboardModifier kModifierOrder[] = {KeyboardModifier::alt,  KeyboardModifier::capsLock,
                                               KeyboardModifier::control, KeyboardModifier::fn,
                                               KeyboardModifier::meta, KeyboardModifier::shift};

QString actionName(HotAction action) { return QString::fromLatin1(boost::describe::enum_to_string(action, "")); }

QString actionTitle(HotAction action)
{
    return currentLocalizedTexts().text(QStringLiteral("action_") + actionName(action));
}

// An action with no entry gets a blank binding that still names the action, so a recorder opened
// on it knows which entry to store.
HotKeyAction storedBinding(const QList<HotKeyAction> &list, HotAction action)
{
    for (const HotKeyAction &b : list)
        if (b.action == action)
            return b;
    HotKeyAction none;
    none.action = action;
    return none;
}

} // namespace

HotKeysModel::HotKeysModel(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container)
{
    // The values handed over are ignored, since rows() reads the provider again once QML reacts to
    // the signal.
    m_watch = container.listen(hotKeyActionsProvider, [this](const auto &, const auto &) { emit changed(); });
}

QVariantList HotKeysModel::rows() const
{
    const QList<HotKeyAction> stored = m_container.read(hotKeyActionsProvider);
    QVariantList rows;
    for (HotAction action : kActions)
        rows.append(QVariantMap{{QStringLiteral("action"), actionName(action)},
                                {QStringLiteral("title"), actionTitle(action)},
                                {QStringLiteral("binding"), formatHotKey(storedBinding(stored, action))}});
    return rows;
}

QObject *HotKeysModel::recorder(int index, QObject *owner) const
{
    // QML can pass any integer. Outside 0 to 4 there is no action to edit, and the caller has to
    // expect null.
    if (index < 0 || index >= int(std::size(kActions)))
        return nullptr;
    auto *model = new HotKeyRecorderModel(
        m_container, storedBinding(m_container.read(hotKeyActionsProvider), kActions[index]), owner);
    // The dialog's opener destroys it when the dialog closes.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

HotKeyRecorderModel::HotKeyRecorderModel(ProviderContainer &container, HotKeyAction binding, QObject *parent)
    : QObject(parent), m_container(container), m_recording(std::move(binding))
{
}

QString HotKeyRecorderModel::title() const { return actionTitle(m_recording.binding().action); }

QStringList HotKeyRecorderModel::modifierLabels() const
{
    QStringList labels;
    // Walking a fixed order instead of the set keeps the labels from changing places between
    // presses.
    for (KeyboardModifier m : kModifierOrder)
        if (m_recording.binding().modifiers.contains(m))
            labels.append(hotKeyModifierLabel(m));
    return labels;
}

QString HotKeyRecorderModel::keyLabel() const
{
    const auto &key = m_recording.binding().key;
    return key ? hotKeyLabel(*key) : QString();
}

void HotKeyRecorderModel::keyPressed(quint32 nativeScanCode)
{
    // The event carries an XKB keycode while the recording works in HID usages, hence the
    // translation first.
    const auto usage = hidUsageForXkbKeycode(nativeScanCode);
    if (!usage)
        return;
    m_recording.press(*usage);
    emit changed();
}

void HotKeyRecorderModel::keyReleased(quint32 nativeScanCode)
{
    // No signal is needed: a release touches the held set, while the shown labels come from the
    // binding.
    if (const auto usage = hidUsageForXkbKeycode(nativeScanCode))
        m_recording.release(*usage);
}

void HotKeyRecorderModel::focusLost() { m_recording.clearHeld(); }

int HotKeyRecorderModel::confirm()
{
    // confirmHotKey has already stored the binding or shown the message, so what remains is
    // mapping the outcome to a number.
    switch (confirmHotKey(m_container, m_recording.binding())) {
    case HotKeyConfirmOutcome::stored:
        return 0;
    case HotKeyConfirmOutcome::incomplete:
        return 1;
    case HotKeyConfirmOutcome::conflict:
        return 2;
    }
    // Reached if the value is none of the three enumerators; it then counts as not stored.
    return 1;
}

void HotKeyRecorderModel::remove() { removeHotKey(m_container, m_recording.binding().action); }

} // namespace bw
