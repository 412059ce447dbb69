// The hot-key binder over the recording registrar, the actions a pressed key
// runs, and the registrar the offscreen platform gets.

#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "shell/hot_key_binder.h"
#include "shell/window_controller.h"
#include "shell/x11_hot_key_registrar.h"
#include "support/fake_app_controller.h"
#include "support/recording_hot_key_registrar.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::RecordingHotKeyRegistrar;
using bw::test::waitUntil;

// The three values are consecutive, which lets a test walk them with key++. The recording
// registrar logs them in lower-case hex without a prefix, so 0x7000E shows up as "register 7000e".
constexpr qint64 kKeyK = 0x7000E;
constexpr qint64 kKeyL = 0x7000F;
constexpr qint64 kKeyM = 0x70010;

// Remembers show and hide, and lets them change what isVisible() reports, so a second toggle sees
// the result of the first. An empty visible stands for a state that cannot be told. The other
// operations do nothing and leave no trace in calls.
class FakeWindow final : public MainWindowOps
{
public:
    std::optional<bool> visible;
    QStringList calls;
    void show() override
    {
        calls.append("show");
        visible = true;
    }
    void hide() override
    {
        calls.append("hide");
        visible = false;
    }
    void focus() override {}
    void restore() override {}
    void minimize() override {}
    bool isMinimized() const override { return false; }
    void setSkipTaskbar(bool) override {}
    QRectF bounds() const override { return {}; }
    void maximize() override {}
    void unmaximize() override {}
    bool isMaximized() const override { return false; }
    void startDragging() override {}
    void setClipboardText(const QString &) override {}
    std::optional<bool> isVisible() const override { return visible; }
};

// Installs the recording registrar and collects log payloads for each test. The sink captures
// this, so TearDown has to clear it while logs still exists. useKeys is declared after keys and is
// therefore destroyed first, which ends the override before the registrar it points to is gone.
class HotKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
    }
    void TearDown() override { setAppLogListSink({}); }
    qsizetype logged(const QString &part) const
    {
        return std::count_if(logs.begin(), logs.end(), [&](const QString &l) { return l.contains(part); });
    }

    QStringList logs;
    ProviderContainer container;
    RecordingHotKeyRegistrar keys;
    const ScopedOverride<HotKeyRegistrar *> useKeys{installedHotKeyRegistrar(), &keys};
};

TEST_F(HotKeysTest, RegistersOnlyCompleteBindingsAfterUnregisteringAndARefusalSparesTheOthers)
{
    keys.refusedKeys = {kKeyL};
    // Of these five, view has no modifiers problem but its key is refused, mode has a key without
    // modifiers, and proxy has modifiers without a key. That leaves three registrations started
    // (start, view, tun) and two held (start, tun).
    const QList<HotKeyAction> bindings{
        {HotAction::start, kKeyK, {KeyboardModifier::control}},
        {HotAction::view, kKeyL, {KeyboardModifier::control, KeyboardModifier::shift}},
        {HotAction::mode, kKeyM, {}},
        {HotAction::proxy, std::nullopt, {KeyboardModifier::alt}},
        {HotAction::tun, kKeyM, {KeyboardModifier::alt}},
    };
    container.set(hotKeyActionsProvider, bindings);
    HotKeyBinder binder(container);
    ASSERT_TRUE(waitUntil([&] { return keys.started.size() == 3; }));
    EXPECT_EQ(keys.calls, (QStringList{"unregisterAll", "register 7000e", "register 7000f", "register 70010"}));
    ASSERT_EQ(keys.held.size(), 2);
    EXPECT_EQ(keys.held[0].key, kKeyK);
    EXPECT_EQ(keys.held[1].key, kKeyM);
    EXPECT_EQ(keys.held[1].modifiers, (QSet<KeyboardModifier>{KeyboardModifier::alt}));
    EXPECT_EQ(keys.held[1].scope, HotKeyScope::system);
    EXPECT_EQ(logged("[hotkey] view not registered: refused by the test"), 1);
    // The refusal is the only hot-key line: the two incomplete bindings are skipped without a
    // message.
    EXPECT_EQ(logs.filter("[hotkey]").size(), 1);

    container.set(hotKeyActionsProvider, bindings);
    QCoreApplication::processEvents();
    EXPECT_EQ(keys.calls.size(), 4) << "the same contents bind nothing new";

    // Editing one binding registers them all again, each under a new identifier.
    const QStringList firstIds{keys.started[0].identifier, keys.started[1].identifier, keys.started[2].identifier};
    QList<HotKeyAction> edited = bindings;
    // Index 4 is tun, which goes from alt to alt plus shift. The other bindings are unchanged, yet
    // the whole round runs again, so started grows from 3 to 6 and calls gains another four
    // entries.
    edited[4].modifiers.insert(KeyboardModifier::shift);
    container.set(hotKeyActionsProvider, edited);
    ASSERT_TRUE(waitUntil([&] { return keys.started.size() == 6; }));
    EXPECT_EQ(keys.calls.mid(4), (QStringList{"unregisterAll", "register 7000e", "register 7000f", "register 70010"}));
    QSet<QString> ids;
    for (const HotKeyRegistration &r : keys.started) {
        EXPECT_EQ(r.identifier.size(), 32) << r.identifier.toStdString();
        ids.insert(r.identifier);
    }
    EXPECT_EQ(ids.size(), 6) << "no identifier is handed out twice";
    // The last held key is tun from the second round, so its identifier must not be one from the
    // first.
    EXPECT_FALSE(firstIds.contains(keys.held.back().identifier));
}

TEST_F(HotKeysTest, RegistrationsRunSideBySideAndTheNextRoundWaitsForThem)
{
    // With this set, a registration is recorded as started but does not finish until
    // releaseRegistrations(). Two entries in started with none in held therefore show that the
    // binder does not wait for one key before it starts the next.
    keys.holdRegistrations = true;
    container.set(hotKeyActionsProvider, QList<HotKeyAction>{{HotAction::start, kKeyK, {KeyboardModifier::control}},
                                                             {HotAction::tun, kKeyM, {KeyboardModifier::alt}}});
    HotKeyBinder binder(container);
    ASSERT_TRUE(waitUntil([&] { return keys.started.size() == 2; }));
    EXPECT_TRUE(keys.held.isEmpty()) << "both started before either finished";

    // A change while the round is open: its unregisterAll must not strip keys
    // the open round has yet to add.
    container.set(hotKeyActionsProvider, QList<HotKeyAction>{{HotAction::view, kKeyL, {KeyboardModifier::meta}}});
    // Gives a round that starts too early the chance to show itself; without it the count below
    // would pass before the binder had seen the change.
    QCoreApplication::processEvents();
    EXPECT_EQ(keys.calls.count("unregisterAll"), 1);

    // Once the first round finishes, the waiting one clears its two keys and registers its own, so
    // held ends with kKeyL alone. The call list proves the order: the second unregisterAll comes
    // after both registrations of the first round.
    keys.releaseRegistrations();
    ASSERT_TRUE(waitUntil([&] { return keys.held.size() == 1 && keys.held[0].key == kKeyL; }));
    EXPECT_EQ(keys.calls, (QStringList{"unregisterAll", "register 7000e", "register 70010", "unregisterAll",
                                       "register 7000f"}));
}

TEST_F(HotKeysTest, EachActionReachesTheAppController)
{
    const std::pair<HotAction, const char *> cases[] = {
        {HotAction::start, "updateStart"},
        {HotAction::mode, "patchCoreConfig"},
        {HotAction::proxy, "toggleSystemProxy"},
        {HotAction::tun, "toggleTun"},
    };
    QList<HotKeyAction> bindings;
    // Keys are handed out by position: start gets 0x7000E, mode 0x7000F, proxy 0x70010 and tun
    // 0x70011. The second loop counts from kKeyK again, so both loops must go through cases in the
    // same order.
    qint64 key = kKeyK;
    for (const auto &[action, call] : cases)
        bindings.append({action, key++, {KeyboardModifier::control}});
    container.set(hotKeyActionsProvider, bindings);
    HotKeyBinder binder(container);
    ASSERT_TRUE(waitUntil([&] { return keys.held.size() == 4; }));

    // Made only after the keys are held, so the pressed action has to find the controller at the
    // time of the press, not when the binder was built.
    test::FakeAppController controller;
    key = kKeyK;
    for (const auto &[action, call] : cases) {
        // Cleared before each press, so that the comparison below also fails if an action makes a
        // second call.
        controller.calls.clear();
        ASSERT_TRUE(keys.press(key++, {KeyboardModifier::control}));
        EXPECT_EQ(controller.calls, QStringList{QString::fromLatin1(call)}) << call;
    }
}

TEST_F(HotKeysTest, ViewHidesAShownOrUnknownWindowAndShowsAHiddenOne)
{
    container.set(hotKeyActionsProvider,
                  QList<HotKeyAction>{{HotAction::view, kKeyK, {KeyboardModifier::control, KeyboardModifier::shift}}});
    HotKeyBinder binder(container);
    ASSERT_TRUE(waitUntil([&] { return keys.held.size() == 1; }));
    const QSet<KeyboardModifier> mods{KeyboardModifier::control, KeyboardModifier::shift};

    // No window yet: the press does nothing.
    EXPECT_TRUE(keys.press(kKeyK, mods));

    FakeWindow window;
    WindowController controller(window);
    const ScopedOverride<WindowController *> useWindow(installedWindowController(), &controller);
    // The controller was installed after the binder registered its key, and the same binding now
    // reaches it. The first press hides the window, which sets visible to false, and the second
    // press therefore shows it.
    window.visible = true;
    keys.press(kKeyK, mods);
    EXPECT_EQ(window.calls, QStringList{"hide"});
    keys.press(kKeyK, mods);
    EXPECT_EQ(window.calls, (QStringList{"hide", "show"}));

    window.visible.reset();
    window.calls.clear();
    keys.press(kKeyK, mods);
    EXPECT_EQ(window.calls, QStringList{"hide"}) << "a state the view cannot tell counts as shown";
}

TEST_F(HotKeysTest, OffscreenHasNoSystemKeysAndSaysSoOnce)
{
    // The test owns this registrar and installs only a raw pointer to it. The override nests over
    // the one from the fixture and, like the binder declared further down, is destroyed before the
    // registrar.
    const std::unique_ptr<HotKeyRegistrar> system = makeSystemHotKeyRegistrar();
    const ScopedOverride<HotKeyRegistrar *> use(installedHotKeyRegistrar(), system.get());
    container.set(hotKeyActionsProvider, QList<HotKeyAction>{{HotAction::start, kKeyK, {KeyboardModifier::control}},
                                                             {HotAction::tun, kKeyM, {KeyboardModifier::alt}}});
    HotKeyBinder binder(container);
    // A second list of bindings arrives before anything is awaited. The exact one-line comparison
    // below then proves that the notice is given once, not once for each list or for each of the
    // bindings.
    container.set(hotKeyActionsProvider, QList<HotKeyAction>{{HotAction::start, kKeyL, {KeyboardModifier::control}}});
    ASSERT_TRUE(waitUntil([&] { return !logs.isEmpty(); }));
    // Lets a repeated notice arrive before the log is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(logs.filter("[hotkey]"),
              QStringList{"[APP] [hotkey] global hot keys unavailable on this display server (platform=offscreen); "
                          "bindings kept, not registered"});
    EXPECT_EQ(container.read(hotKeyActionsProvider).size(), 1) << "the bindings stay as stored";
}

} // namespace
