// The hot-key editor's rules over a real state container: the display texts,
// what presses record, and what Confirm and Remove store or refuse.

#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "pages/home/hot_keys.h"
#include "platform/evdev_hid_keys.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Puts a key's id under the HID keyboard page by setting the upper bits, so kb(0x04) is 0x70004.
// The id has to stay below 0x10000 to leave the page bits alone.
constexpr qint64 kb(int id) { return 0x70000 | id; }
constexpr qint64 kA = kb(0x04), kK = kb(0x0E), kS = kb(0x16), kF5 = kb(0x3E);
// The left and right Control keys have usages of their own, although both count as the one
// modifier control.
constexpr qint64 kCtrlL = kb(0xE0), kShiftL = kb(0xE1), kAltL = kb(0xE2), kMetaL = kb(0xE3), kCtrlR = kb(0xE4);

// A key of nullopt makes a binding without a key, which is also the form in which a removed hot
// key is stored.
HotKeyAction binding(HotAction action, std::optional<qint64> key, QSet<KeyboardModifier> modifiers)
{
    HotKeyAction b;
    b.action = action;
    b.key = key;
    b.modifiers = std::move(modifiers);
    return b;
}

TEST(HotKeyTextTest, FormatTable)
{
    using M = KeyboardModifier;
    // A QSet has no order, so the expected texts pin the one the formatter must produce: ALT,
    // CAPSLOCK, CTRL, FN, ⌘, SHIFT, then a plus sign and the key. Without a key the modifiers are
    // ignored, so control alone still reads as No HotKey.
    const struct
    {
        std::optional<qint64> key;
        QSet<KeyboardModifier> modifiers;
        const char *expected;
    } cases[] = {
        {std::nullopt, {}, "No HotKey"},
        {std::nullopt, {M::control}, "No HotKey"},
        {kF5, {}, "F5"},
        {kK, {M::shift, M::control}, "CTRL SHIFT+K"},
        {kA, {M::shift, M::meta, M::fn, M::control, M::capsLock, M::alt}, "ALT CAPSLOCK CTRL FN ⌘ SHIFT+A"},
        {kb(0x4F), {M::alt}, "ALT+→"},
        {kb(0x31), {M::meta}, "⌘+\\"},
        {kb(0x68), {M::control}, "CTRL+Unknown"}, // F13 has no label
        {kCtrlR, {}, "CTRL"},
        {kFnKeyUsage, {M::shift}, "SHIFT+FN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatHotKey(binding(HotAction::start, c.key, c.modifiers)), QString::fromUtf8(c.expected))
            << c.expected;
}

TEST(HotKeyTextTest, LabelTableHoldsEightyThreeKeysAndEachReachesTheKeyboard)
{
    // The exact count makes a key that is added or dropped by accident fail here, even if its
    // round trip below would pass.
    EXPECT_EQ(hotKeyLabels().size(), 83);
    EXPECT_EQ(hotKeyLabel(kb(0x34)), QStringLiteral("\""));
    EXPECT_EQ(hotKeyLabel(kb(0x27)), QStringLiteral("0"));
    EXPECT_EQ(hotKeyLabel(kb(0x45)), QStringLiteral("F12"));
    EXPECT_EQ(hotKeyLabel(kb(0x32)), QStringLiteral("Unknown"));
    // The recorder and the system-wide grab share one table: every labelled
    // key has an evdev code that leads back to it.
    for (auto it = hotKeyLabels().cbegin(); it != hotKeyLabels().cend(); ++it) {
        // The trip goes from usage to XKB key code and back. Two usages sharing one key code would
        // fail it, since the way back can name only one of them.
        const auto keycode = xkbKeycodeForHidUsage(it.key());
        ASSERT_TRUE(keycode.has_value()) << it.value().toStdString();
        EXPECT_EQ(hidUsageForXkbKeycode(*keycode), it.key()) << it.value().toStdString();
    }
    // XKB key codes are evdev codes plus 8: 30 + 8 gives 38 for A, and the unused code 84 is
    // written as 8 + 84 below.
    EXPECT_EQ(hidUsageForXkbKeycode(38), kA) << "X11 key code 38 is evdev 30, the A key";
    EXPECT_EQ(hidUsageForXkbKeycode(0), std::nullopt) << "an event without a scan code";
    EXPECT_EQ(hidUsageForXkbKeycode(8 + 84), std::nullopt) << "a code no key has";
}

TEST(HotKeyRecordingTest, PressesRecordTheKeyAndTheOtherHeldModifiers)
{
    using M = KeyboardModifier;
    // Each row plays every press but the last, then the releases, then the last press, which
    // decides the result. With left Control, left Alt and K, and Control released before K, the
    // binding is K with alt alone. Left Control followed by right Control gives the right key
    // without modifiers, as a key's own modifier is not listed beside it.
    const struct
    {
        const char *what;
        std::vector<qint64> presses;
        std::vector<qint64> releases; // after all presses but the last
        std::optional<qint64> key;
        QSet<KeyboardModifier> modifiers;
    } cases[] = {
        {"a key alone", {kF5}, {}, kF5, {}},
        {"Shift alone is the key SHIFT", {kShiftL}, {}, kShiftL, {}},
        {"held modifiers in any order", {kShiftL, kMetaL, kS}, {}, kS, {M::meta, M::shift}},
        {"the other Control key is the key", {kCtrlL, kCtrlR}, {}, kCtrlR, {}},
        {"a released modifier no longer counts", {kCtrlL, kAltL, kK}, {kCtrlL}, kK, {M::alt}},
        {"a key not in the table is kept by its usage", {kAltL, kb(0x68)}, {}, kb(0x68), {M::alt}},
    };
    for (const auto &c : cases) {
        HotKeyRecording recording(binding(HotAction::mode, std::nullopt, {}));
        // Adding 1 to i, instead of subtracting 1 from the unsigned size, avoids a wrap-around. A
        // row with a single press skips this loop.
        for (size_t i = 0; i + 1 < c.presses.size(); ++i)
            recording.press(c.presses[i]);
        for (qint64 r : c.releases)
            recording.release(r);
        // back() needs at least one press, so no row may leave its list empty.
        recording.press(c.presses.back());
        EXPECT_EQ(recording.binding().key, c.key) << c.what;
        EXPECT_EQ(recording.binding().modifiers, c.modifiers) << c.what;
        // The recording keeps the action of the binding it was started with; presses change only
        // the key and the modifiers.
        EXPECT_EQ(recording.binding().action, HotAction::mode) << c.what;
    }
}

TEST(HotKeyRecordingTest, AReleaseRecordsNothingAndAFocusLossForgetsHeldKeys)
{
    // Starts from F5 with Alt, so the presses below have an old combination to replace.
    HotKeyRecording recording(binding(HotAction::tun, kF5, {KeyboardModifier::alt}));
    recording.press(kCtrlL);
    recording.press(kK);
    // A copy by value, so the comparison after the releases is against the state as it was here.
    const HotKeyAction recorded = recording.binding();
    recording.release(kK);
    recording.release(kCtrlL);
    EXPECT_EQ(recording.binding(), recorded) << "releases leave the last combination";

    recording.press(kShiftL);
    // Once the focus is gone the release of Shift may never arrive. Without this call Shift would
    // still count as held and would be added to the S pressed next.
    recording.clearHeld();
    recording.press(kS);
    EXPECT_TRUE(recording.binding().modifiers.isEmpty()) << "Shift was held when the focus left";
}

// Starts with two bindings, start at index 0 and tun at index 1; the tests below rely on those
// positions.
class HotKeyStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        globalState().setNavigator(&navigator);
        // Every message is answered from within the signal, so no call is left waiting for a user.
        // The navigator is the connection's context, which ends the connection when the fixture is
        // destroyed.
        QObject::connect(&globalState(), &GlobalState::messageRequested, &navigator,
                         [this](int id, const QString &, const QString &message, bool, bool) {
                             messages.append(message);
                             globalState().answerMessage(id, true);
                         });
        c.set(hotKeyActionsProvider, {binding(HotAction::start, kS, {KeyboardModifier::meta, KeyboardModifier::shift}),
                                      binding(HotAction::tun, kF5, {KeyboardModifier::alt})});
    }
    // globalState() outlives the fixture, so it must let go of the navigator before that member is
    // destroyed.
    void TearDown() override { globalState().setNavigator(nullptr); }

    QObject navigator;
    ProviderContainer c;
    QStringList messages;
};

TEST_F(HotKeyStoreTest, RefusalsAreToldAndStoreNothing)
{
    using M = KeyboardModifier;
    const QString incomplete = QStringLiteral("Please enter the correct hotkey");
    const QString conflict = QStringLiteral("Hotkey conflict");
    // The conflict rows show two rules: modifiers are compared as sets, so shift and meta match
    // the stored meta and shift, and an action's own unchanged binding is refused like another's.
    const struct
    {
        const char *what;
        HotKeyAction binding;
        QString message;
    } cases[] = {
        {"no key on an unbound action", binding(HotAction::view, std::nullopt, {}), incomplete},
        {"a key without a modifier", binding(HotAction::view, kF5, {}), incomplete},
        {"another action's keys", binding(HotAction::view, kS, {M::shift, M::meta}), conflict},
        {"the same action unchanged", binding(HotAction::tun, kF5, {M::alt}), conflict},
    };
    const QList<HotKeyAction> before = c.read(hotKeyActionsProvider);
    for (const auto &cs : cases) {
        // Cleared for each row, so the comparison below proves that this refusal sent exactly one
        // message.
        messages.clear();
        EXPECT_NE(confirmHotKey(c, cs.binding), HotKeyConfirmOutcome::stored) << cs.what;
        EXPECT_EQ(messages, QStringList{cs.message}) << cs.what;
        EXPECT_EQ(c.read(hotKeyActionsProvider), before) << cs.what;
    }
}

TEST_F(HotKeyStoreTest, ConfirmReplacesOrAppendsAndRemoveStoresAnEmptyBinding)
{
    using M = KeyboardModifier;
    // Shares S and meta with start but lacks shift. A conflict needs the same key and the same
    // whole set of modifiers, so this one is stored.
    const HotKeyAction view = binding(HotAction::view, kS, {M::meta}); // other modifiers than start's
    EXPECT_EQ(confirmHotKey(c, view), HotKeyConfirmOutcome::stored);
    const HotKeyAction tun = binding(HotAction::tun, kK, {M::control});
    EXPECT_EQ(confirmHotKey(c, tun), HotKeyConfirmOutcome::stored);
    EXPECT_TRUE(messages.isEmpty());
    QList<HotKeyAction> stored = c.read(hotKeyActionsProvider);
    // Two bindings to begin with, plus view, makes three; tun was already in the list and adds
    // nothing.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[1], tun) << "replaced in place";
    EXPECT_EQ(stored[2], view) << "appended";

    // Removing keeps an entry with no key. Start already has one, which is emptied at index 0,
    // while proxy has none, so an empty one is appended and the list grows from three to four.
    removeHotKey(c, HotAction::start);
    removeHotKey(c, HotAction::proxy);
    stored = c.read(hotKeyActionsProvider);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[0], binding(HotAction::start, std::nullopt, {}));
    EXPECT_EQ(stored[3], binding(HotAction::proxy, std::nullopt, {}));
}

} // namespace
} // namespace bw
