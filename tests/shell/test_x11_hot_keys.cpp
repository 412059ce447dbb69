// The X11 grab on a real (virtual) display: runs under xvfb-run with the xcb
// platform. A second client types through XTEST and holds competing grabs.

#include "models/records/app_log.h"
#include "shell/x11_hot_key_registrar.h"
#include "support/run_task.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

// X key codes under the evdev rules Xvfb uses: the evdev code plus 8.
constexpr xcb_keycode_t kControl = 37;
constexpr xcb_keycode_t kShift = 50;
constexpr xcb_keycode_t kK = 45;
constexpr xcb_keycode_t kL = 46;
// Num Lock sets its own modifier bit, and the server treats the same key with that bit as a
// different combination. That is why the tests switch it on and why grabs exist in two variants.
constexpr xcb_keycode_t kNumLock = 77;
// The registrar's key numbers are not the server's key codes. kKeyK and kK mean the same key, as
// do kKeyL and kL, and each pair has to be kept in step.
constexpr qint64 kKeyK = 0x7000E;
constexpr qint64 kKeyL = 0x7000F;
// The modifier state while both keys are held and no lock is on, which is the plain variant of the
// grab.
constexpr std::uint16_t kCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

// Another program on the same display.
class OtherClient
{
public:
    // Opens a connection of its own, so the server sees a separate client: its grabs compete with
    // the registrar's instead of counting as the same program's.
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    // Closing the connection makes the server drop the grabs this client still holds, so none
    // carries over to the next test.
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool ok() const { return xcb_connection_has_error(m_connection) == 0; }

    // Sends one kind of event for the keys in the given order and nothing more. Keys pressed this
    // way stay down in the server until a second call with XCB_KEY_RELEASE lets them go.
    void press(std::initializer_list<xcb_keycode_t> keys, std::uint8_t type = XCB_KEY_PRESS)
    {
        for (const xcb_keycode_t key : keys)
            xcb_test_fake_input(m_connection, type, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        sync();
    }
    void tap(std::initializer_list<xcb_keycode_t> chord)
    {
        for (const xcb_keycode_t key : chord)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        // Releases in reverse, so Control, Shift, K is let go as K, Shift, Control and the
        // modifiers are down for the whole of K's press.
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
        sync();
    }

    // True when the server let this client have the grab.
    bool grab(xcb_keycode_t key, std::uint16_t modifiers)
    {
        // The checked form keeps the server's error for this request, so xcb_request_check waits
        // for the verdict. The server refuses when another client holds the same key with the same
        // modifiers; a different modifier set is a different grab.
        xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }
    void ungrab(xcb_keycode_t key, std::uint16_t modifiers)
    {
        xcb_ungrab_key(m_connection, key, root, modifiers);
        // The ungrab is only queued when it is issued; the round trip makes sure the server has
        // carried it out before the test goes on.
        sync();
    }

    // Asks the server for the modifier mask now in force, locks included. A failed query reads as
    // no modifiers, so a wait on a bit goes on instead of crashing.
    std::uint16_t modifierState()
    {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, root), nullptr);
        const std::uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

    xcb_window_t root = 0;

private:
    // A round trip: the server handles a client's requests in order, so once this reply is in,
    // everything sent before has been processed. The reply itself is of no interest and is freed.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
};

class X11HotKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run with the xcb platform";
        ASSERT_TRUE(other.ok());
        registrar = makeSystemHotKeyRegistrar();
        // Makes sure the factory chose the X11 registrar. Later tests cast to it and use the
        // pointer unchecked, which they may do because a fatal failure here keeps the test body
        // from running.
        ASSERT_NE(dynamic_cast<X11HotKeyRegistrar *>(registrar.get()), nullptr);
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
    }
    void TearDown() override { setAppLogListSink({}); }

    // Gives back nothing on success and the reason as text on refusal. The callback keeps the raw
    // pointer, so the counter has to be alive whenever the chord can fire.
    std::optional<QString> add(qint64 key, QSet<KeyboardModifier> modifiers, int *presses)
    {
        return runTask(registrar->registerHotKey(
            {.identifier = QStringLiteral("test"), .key = key, .modifiers = std::move(modifiers),
             .scope = HotKeyScope::system, .onKeyDown = [presses] { ++*presses; }}));
    }

    OtherClient other;
    std::unique_ptr<HotKeyRegistrar> registrar;
    QStringList logs;
};

TEST_F(X11HotKeysTest, AGrabbedChordFiresAlsoWithNumLockOnAndUnregisterAllReleasesIt)
{
    int presses = 0;
    ASSERT_EQ(add(kKeyK, {KeyboardModifier::control, KeyboardModifier::shift}, &presses), std::nullopt);

    other.tap({kControl, kShift, kK});
    ASSERT_TRUE(waitUntil([&] { return presses == 1; }));
    // Neither of these taps may fire. That shows in the final count, which would be above 2 if one
    // of them had.
    other.tap({kK});
    other.tap({kControl, kL});

    other.tap({kNumLock});
    ASSERT_TRUE(waitUntil([&] { return other.modifierState() & XCB_MOD_MASK_2; })) << "Num Lock did not come on";
    other.tap({kControl, kShift, kK});
    // The result is kept and checked later, because Num Lock has to be switched off first. An
    // assertion here would leave the lock on in the server for the tests that follow.
    const bool firedWithNumLock = waitUntil([&] { return presses == 2; });
    other.tap({kNumLock});
    EXPECT_TRUE(firedWithNumLock);
    // Gives late events a chance to arrive before the count is final.
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 2) << "K alone and Ctrl+L are not the chord";

    runTask(registrar->unregisterAll());
    // The server grants this only if the registrar has let go. With the other client holding the
    // chord, the tap below goes there and the count must stay at 2.
    EXPECT_TRUE(other.grab(kK, kCtrlShift)) << "the key is free again";
    other.tap({kControl, kShift, kK});
    other.ungrab(kK, kCtrlShift);
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 2);
}

TEST_F(X11HotKeysTest, AKeyAnotherProgramHoldsIsRefusedLoggedAndLeavesNoHalfGrab)
{
    // The other client holds only the Num Lock variant: the plain grab the
    // registrar gets first must be handed back with the refusal.
    const std::uint16_t numLocked = kCtrlShift | XCB_MOD_MASK_2;
    ASSERT_TRUE(other.grab(kL, numLocked));
    // registerHotKeys works through the installed registrar, so the fixture's own is put in place
    // for this test.
    const ScopedOverride<HotKeyRegistrar *> use(installedHotKeyRegistrar(), registrar.get());
    // The first binding collides and the second is free, which shows that one refusal does not
    // stop the rest.
    runTask(registerHotKeys({{HotAction::start, kKeyL, {KeyboardModifier::control, KeyboardModifier::shift}},
                             {HotAction::view, kKeyK, {KeyboardModifier::control, KeyboardModifier::shift}}}));
    EXPECT_EQ(logs.filter("[hotkey]"),
              QStringList{"[APP] [hotkey] start not registered: the key is held by another program"});
    // Succeeds only when the registrar has returned the plain variant it had been granted before
    // the Num Lock one was refused.
    EXPECT_TRUE(other.grab(kL, kCtrlShift)) << "the refused binding kept a grab";
    other.ungrab(kL, kCtrlShift);
    other.ungrab(kL, numLocked);
    // Here the refusal is the good outcome: the registrar still holds the chord with K.
    EXPECT_FALSE(other.grab(kK, kCtrlShift)) << "the other binding was spared";
}

TEST_F(X11HotKeysTest, WhatX11CannotGrabIsRefused)
{
    int presses = 0;
    // A key can be refused for the same reason as a modifier, as the first two rows show, and a
    // number without a table entry is named in the reason. In each row the reason comes back as
    // text and not as a thrown error.
    const std::tuple<qint64, QSet<KeyboardModifier>, QString> cases[] = {
        {kKeyK, {KeyboardModifier::fn}, "fn has no counterpart on X11"},
        {0x12, {KeyboardModifier::control}, "fn has no counterpart on X11"},
        {0x7FFFF, {KeyboardModifier::control}, "key 0x7ffff is outside the key table"},
    };
    for (const auto &[key, modifiers, why] : cases)
        EXPECT_EQ(add(key, modifiers, &presses), std::optional<QString>(why)) << why.toStdString();
}

TEST_F(X11HotKeysTest, AHeldChordIsOnePress)
{
    int presses = 0;
    ASSERT_EQ(add(kKeyK, {KeyboardModifier::control, KeyboardModifier::shift}, &presses), std::nullopt);
    // The events are handed straight to the filter, because the time stamps decide this test and
    // real input would bring the server's own.
    auto *x11 = dynamic_cast<X11HotKeyRegistrar *>(registrar.get());
    // The server's auto-repeat, both ways it can come: more presses, or a
    // release and a press at one time stamp.
    const std::pair<std::uint8_t, xcb_timestamp_t> events[] = {
        {XCB_KEY_PRESS, 100},   {XCB_KEY_PRESS, 150},   {XCB_KEY_RELEASE, 200},
        {XCB_KEY_PRESS, 200},   {XCB_KEY_RELEASE, 300}, {XCB_KEY_PRESS, 400},
    };
    for (const auto &[type, time] : events) {
        // Press and release events share one layout in xcb, so this struct serves both and
        // response_type tells them apart.
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = kK;
        event.time = time;
        event.root = event.event = other.root;
        // Carries the Num Lock bit on top of the chord, so the match has to ignore it.
        event.state = kCtrlShift | XCB_MOD_MASK_2;
        // True means the event is consumed, and that is expected for the repeats and releases too,
        // not only for the presses that fire.
        EXPECT_TRUE(x11->nativeEventFilter("xcb_generic_event_t", &event, nullptr));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 2);
}

// Swallows the releases of one key on the root window before the registrar
// sees them, as a server that sends none for a grabbed key.
class LostReleases final : public QAbstractNativeEventFilter
{
public:
    // Qt asks the filter installed last first, so this object has to be created after the
    // registrar has its own filter in place; otherwise the registrar would see the releases.
    explicit LostReleases(xcb_keycode_t key) : m_key(key) { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~LostReleases() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    LostReleases(const LostReleases &) = delete;
    LostReleases &operator=(const LostReleases &) = delete;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // The message is an xcb event only for this type name, so the cast below depends on the
        // check.
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_key_release_event_t *>(message);
        // The top bit of response_type marks an event sent by another client and is masked off
        // before comparing. Returning true ends the event's way, so later filters never get it.
        return (event->response_type & 0x7f) == XCB_KEY_RELEASE && event->detail == m_key;
    }

private:
    xcb_keycode_t m_key;
};

TEST_F(X11HotKeysTest, EachPressAfterTheChordWasLetGoFiresEvenWhenNoReleaseCame)
{
    int presses = 0;
    ASSERT_EQ(add(kKeyK, {KeyboardModifier::control, KeyboardModifier::shift}, &presses), std::nullopt);
    // From here on the registrar gets no release of K and has to find out by itself that the chord
    // was let go. Without that, the second tap would look like a repeat of the first.
    const LostReleases lost(kK);
    for (int i = 1; i <= 3; ++i) {
        // Presses a hand makes are this far apart at least.
        QTest::qWait(3 * X11HotKeyRegistrar::kReleaseWatchMs);
        other.tap({kControl, kShift, kK});
        ASSERT_TRUE(waitUntil([&] { return presses == i; })) << "press " << i << " was taken for a repeat";
    }

    // Held down, the chord stays one press however long the hold lasts.
    QTest::qWait(3 * X11HotKeyRegistrar::kReleaseWatchMs);
    // Pressed without a release, so the keys are really down in the server and a registrar that
    // looks at the keyboard finds the chord still held.
    other.press({kControl, kShift, kK});
    ASSERT_TRUE(waitUntil([&] { return presses == 4; }));
    auto *x11 = dynamic_cast<X11HotKeyRegistrar *>(registrar.get());
    // Repeats made by hand with later stamps and no release between them. The real wait before
    // each gives the registrar time to look, and no look may take the held chord for a new press.
    for (xcb_timestamp_t time : {1000u, 1040u, 1080u}) {
        QTest::qWait(3 * X11HotKeyRegistrar::kReleaseWatchMs); // the hold outlasts the registrar's looks
        xcb_key_press_event_t repeat{};
        repeat.response_type = XCB_KEY_PRESS;
        repeat.detail = kK;
        repeat.time = time;
        repeat.root = repeat.event = other.root;
        repeat.state = kCtrlShift;
        x11->nativeEventFilter("xcb_generic_event_t", &repeat, nullptr);
    }
    // Lets go of the keys in the server, which would otherwise still hold them down for the next
    // test. The release of K is swallowed like the others.
    other.press({kK, kShift, kControl}, XCB_KEY_RELEASE);
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 4);
}

TEST(X11Modifiers, MapToTheXModifierBits)
{
    using M = KeyboardModifier;
    // Alt goes to the first modifier bit and meta to the fourth, while Caps Lock has a bit of its
    // own. All five are asked for at once, so a missing or swapped bit changes the mask.
    EXPECT_EQ(X11HotKeyRegistrar::xModifiers({M::alt, M::control, M::shift, M::meta, M::capsLock}),
              std::optional<std::uint16_t>(XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT |
                                           XCB_MOD_MASK_4 | XCB_MOD_MASK_LOCK));
    // One modifier without a counterpart voids the whole set. Returning control alone would grab a
    // different chord from the one asked for.
    EXPECT_EQ(X11HotKeyRegistrar::xModifiers({M::control, M::fn}), std::nullopt);
}

} // namespace
