// The teardown check itself: a watcher that releases everything passes, and
// one that forgets any single kind of resource fails with that kind named.

#include "platform/clock.h"
#include "support/teardown_check.h"

#include <gtest/gtest.h>

#include <memory>

namespace bw {
namespace {

// Shared at file level because the watcher listens to the same provider whose listeners the probe
// counts.
const StateProvider<int> kWatchedValue{"teardownCheckValue", 0, Lifetime::lasting};

// The handlers are empty as no event is sent; what counts is whether the listener is still on the
// bus.
class SilentListener final : public CoreEventListener
{
public:
    void onLog(const Log &) override {}
    void onDelay(const Delay &) override {}
    void onRequest(const TrackerInfo &) override {}
    void onLoaded(const QString &) override {}
    void onCrash(const QString &) override {}
};

// Takes one of each kind; `forget` names the one its stop leaves in place.
class Watcher
{
public:
    // The timer comes from the installed clock, so the fake clock must be in place before a
    // watcher is made, or the pending-timer probe would look at a clock that never held the timer.
    Watcher(ProviderContainer &c, CoreEventBus &bus, AppLifecycle &lifecycle, QString forget)
        : m_bus(bus), m_forget(std::move(forget))
    {
        m_sub = c.listen(kWatchedValue, [](int, int) {});
        m_timer = clock().periodic(1000, [] {});
        bus.addListener(&m_listener);
        m_lifecycle = QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [](AppLifecycleState) {});
    }
    // Whatever stop forgot, so one case leaves nothing to the next.
    ~Watcher()
    {
        // After a stop that forgot nothing, both of these run a second time, so releasing twice
        // has to be harmless. The timer needs no line here, since its unique_ptr frees it.
        m_bus.removeListener(&m_listener);
        QObject::disconnect(m_lifecycle);
    }
    // Releases each kind unless its name equals m_forget. An empty name matches none of the four,
    // so everything is released.
    void stop()
    {
        if (m_forget != "listener")
            m_sub.cancel();
        if (m_forget != "timer")
            m_timer.reset();
        if (m_forget != "bus")
            m_bus.removeListener(&m_listener);
        if (m_forget != "lifecycle")
            QObject::disconnect(m_lifecycle);
    }

private:
    CoreEventBus &m_bus;
    QString m_forget;
    Subscription m_sub;
    std::unique_ptr<Timer> m_timer;
    SilentListener m_listener;
    QMetaObject::Connection m_lifecycle;
};

TEST(TeardownCheck, PassesAWatcherThatReleasesAllAndNamesWhatAnotherLeaves)
{
    test::ScopedFakeClock fakeClock;
    ProviderContainer container;
    CoreEventBus bus;
    test::FakeAppLifecycle lifecycle;
    // One set of probes serves all cases, so each case has to give back what it took before the
    // next one is measured.
    const std::vector<test::TeardownProbe> probes{
        test::pendingTimersOf(*fakeClock), test::listenersOf(bus), test::observersOf(lifecycle),
        test::listenersOf(container, kWatchedValue, QStringLiteral("value"))};

    // The first text goes to the watcher as the kind to forget, the second must appear in the
    // failure message. A null second text marks the case that has to pass.
    const std::pair<const char *, const char *> cases[] = {{"", nullptr},
                                                          {"listener", "listeners of value"},
                                                          {"timer", "pending timers"},
                                                          {"bus", "core event bus listeners"},
                                                          {"lifecycle", "lifecycle observers"}};
    for (const auto &[forgetText, named] : cases) {
        const QString forget = QString::fromLatin1(forgetText);
        std::unique_ptr<Watcher> watcher;
        // The watcher is held outside the lambda, and the lambda hands back only the stop. It is
        // thus still alive when the probes are read after stop; were it destroyed by then, its
        // destructor would release the forgotten resource and hide the leak.
        const ::testing::AssertionResult result = test::leavesNothingBehind(probes, [&] {
            watcher = std::make_unique<Watcher>(container, bus, lifecycle, forget);
            return [&] { watcher->stop(); };
        });
        if (named == nullptr) {
            EXPECT_TRUE(result) << result.message();
        } else {
            EXPECT_FALSE(result) << forgetText;
            // A failure alone is not enough: "timer" must fail with "pending timers" in the
            // message, or the check would have noticed the wrong kind.
            EXPECT_NE(std::string(result.message()).find(named), std::string::npos) << result.message();
        }
        watcher.reset();
    }
}

} // namespace
} // namespace bw
