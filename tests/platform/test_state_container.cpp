/*
 * Checks how a container holds the values of providers: what counts as a change, who is told, when
 * computed values are rebuilt and when unwatched state is dropped. A provider only describes a
 * value; the value itself lives in a container, so two containers can hold different values for
 * one provider. State providers are written through the container, computed ones follow what they
 * watch through Ref, and future and stream providers deliver an AsyncValue. A watch lasts until
 * the handle returned by listen is cancelled or destroyed, which is why the tests keep that handle
 * and use blocks to end it.
 */
#include "models/records/derived_states.h"
#include "models/records/enums_pages.h"
#include "models/values/record.h"
#include "models/values/view_tuples.h"
#include "platform/state/bounded_list.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bw {

// A record with more fields than a watcher cares about.
struct Settings
{
    int port = 7890;
    bool systemProxy = false;
    QString locale;
    // Compares all fields, so a field added later counts as a change without further work.
    bool operator==(const Settings &) const = default;
};

namespace {

// Tallies how often a builder ran and how often a listener was told, so that a needless rebuild
// shows even when its result is equal and nobody hears of it.
struct Counter
{
    int builds = 0;
    int notified = 0;
};

TEST(StateContainer, StateProviderNotifiesOnlyWhenTheValueChanges)
{
    const StateProvider<int> count{"count", 0, Lifetime::lasting};
    ProviderContainer c;
    QList<std::pair<int, int>> seen;
    // The handle has to be kept in a variable; dropping it would end the watch at once.
    auto sub = c.listen(count, [&](int prev, int next) { seen.append({prev, next}); });

    c.set(count, 0); // equal: nobody hears
    c.set(count, 2);
    // The callback gets the current 2 and returns 3, which is announced as the pair {2, 3}.
    updateNotifierValue(c, count, [](int v) { return std::optional<int>(v + 1); });
    updateNotifierValue(c, count, [](int) { return std::optional<int>(); }); // none: untouched

    EXPECT_EQ(c.read(count), 3);
    EXPECT_EQ(seen, (QList<std::pair<int, int>>{{0, 2}, {2, 3}}));
}

TEST(StateContainer, EqualityPoliciesDecideWhatIsAChange)
{
    // Lists by identity by default; element by element where declared.
    const StateProvider<QList<int>> byIdentity{"byIdentity", QList<int>{1, 2}, Lifetime::lasting};
    const StateProvider<QList<int>> byElements{"byElements", QList<int>{1, 2}, Lifetime::lasting,
                                               deepEquality<QList<int>>()};
    const StateProvider<double> real{"real", 1.0, Lifetime::lasting};
    const StateProvider<Settings> record{"record", Settings{}, Lifetime::lasting};
    ProviderContainer c;
    int identity = 0, elements = 0, reals = 0, records = 0;
    auto s1 = c.listen(byIdentity, [&](auto &, auto &) { ++identity; });
    auto s2 = c.listen(byElements, [&](auto &, auto &) { ++elements; });
    auto s3 = c.listen(real, [&](double, double) { ++reals; });
    auto s4 = c.listen(record, [&](auto &, auto &) { ++records; });

    // The list read back still shares its storage with the one held, so by identity nothing
    // changed.
    c.set(byIdentity, c.read(byIdentity)); // the same list
    EXPECT_EQ(identity, 0);
    c.set(byIdentity, QList<int>{1, 2}); // a new, equal list
    EXPECT_EQ(identity, 1);

    c.set(byElements, QList<int>{1, 2});
    EXPECT_EQ(elements, 0);
    c.set(byElements, QList<int>{1, 2, 3});
    EXPECT_EQ(elements, 1);

    // The step from 1.0 to not-a-number is the first change; the second write compares two such
    // values and counts again.
    c.set(real, std::nan(""));
    c.set(real, std::nan("")); // not a number is unequal to itself
    EXPECT_EQ(reals, 2);

    c.set(record, Settings{}); // records by value
    EXPECT_EQ(records, 0);
    // Sets the first field, the port, and leaves the others at their defaults, so one differing
    // field is enough.
    c.set(record, Settings{7891});
    EXPECT_EQ(records, 1);
}

TEST(StateContainer, ProviderNotLastingStartsFromItsDefaultAfterItsLastWatcherLeft)
{
    const StateProvider<QString> query{"query", QString(), Lifetime::whileWatched};
    const StateProvider<QString> kept{"kept", QString(), Lifetime::lasting};
    // A computed provider keeps what it watches alive, and lets it go with it.
    const Provider<int> length{"length", [&](Ref &ref) { return int(ref.watch(query).size()); }};
    ProviderContainer c;

    {
        auto a = c.listen(query, [](auto &, auto &) {});
        auto b = c.listen(kept, [](auto &, auto &) {});
        c.set(query, QStringLiteral("hk"));
        c.set(kept, QStringLiteral("hk"));
        auto second = c.listen(query, [](auto &, auto &) {});
        a.cancel(); // one watcher is left
        EXPECT_EQ(c.read(query), QStringLiteral("hk"));
    }
    // The end of the block destroyed the last handle on query, so its "hk" is forgotten, while the
    // lasting provider keeps its own.
    EXPECT_FALSE(c.isAlive(query));
    EXPECT_EQ(c.read(query), QString());
    EXPECT_EQ(c.read(kept), QStringLiteral("hk"));

    {
        // Nobody listens to query directly here; it stays alive only because length watches it.
        auto sub = c.listen(length, [](int, int) {});
        c.set(query, QStringLiteral("abc"));
        EXPECT_EQ(c.read(length), 3);
        EXPECT_TRUE(c.isAlive(query));
    }
    EXPECT_FALSE(c.isAlive(length));
    EXPECT_FALSE(c.isAlive(query));
    // Builds length anew over a query that is back at its empty default, hence 0; had "abc"
    // survived, it would be 3.
    auto sub = c.listen(length, [](int, int) {});
    EXPECT_EQ(c.read(length), 0);
}

TEST(StateContainer, ComputedProviderRebuildsOncePerChangeOfWhatItWatches)
{
    const StateProvider<Settings> settings{"settings", Settings{}, Lifetime::lasting};
    const StateProvider<int> width{"width", 100, Lifetime::lasting};
    Counter port, summary;
    // Watches only the port of the settings.
    const Provider<int> portOnly{"portOnly", [&](Ref &ref) {
                                     ++port.builds;
                                     // The selection makes the port alone the thing watched, so a
                                     // write that leaves the port equal does not run this builder.
                                     return ref.watch(settings.select([](const Settings &s) { return s.port; }));
                                 }};
    // Reaches the width over two paths: directly and through a derived value.
    const Provider<int> doubled{"doubled", [&](Ref &ref) { return ref.watch(width) * 2; }};
    const Provider<QString> both{"both", [&](Ref &ref) {
                                     ++summary.builds;
                                     return QString::number(ref.watch(portOnly)) + QLatin1Char('/') +
                                            QString::number(ref.watch(width) + ref.watch(doubled));
                                 }};
    ProviderContainer c;
    auto sub = c.listen(both, [&](auto &, auto &) { ++summary.notified; });
    // The width 100 plus its double 200 gives 300.
    ASSERT_EQ(c.read(both), QStringLiteral("7890/300"));
    // Forgets the first builds, so that the counts below come from the changes alone.
    port = summary = {};

    updateNotifierValue(c, settings, [](Settings s) {
        s.locale = QStringLiteral("ja");
        return std::optional(s);
    });
    EXPECT_EQ(port.builds, 0) << "an unrelated field changed";
    EXPECT_EQ(summary.builds, 0);

    updateNotifierValue(c, settings, [](Settings s) {
        s.port = 7891;
        return std::optional(s);
    });
    EXPECT_EQ(port.builds, 1);
    EXPECT_EQ(summary.builds, 1);

    c.set(width, 10);
    // The doubled value has to be brought up to date before this builder uses it: 10 + 20 gives
    // 30, whereas a build on the stale 200 would give 210 and need a second run.
    EXPECT_EQ(summary.builds, 2) << "one rebuild though the width arrives over two paths";
    // One notice for the port and one for the width; the change of locale gave none.
    EXPECT_EQ(summary.notified, 2);
    EXPECT_EQ(c.read(both), QStringLiteral("7891/30"));
}

TEST(StateContainer, SelectiveWatchComparesTheProjectionDeeply)
{
    using Projection = VM2<bool, QList<QString>>;
    struct Network
    {
        bool systemProxy = true;
        QList<QString> bypass;
        int other = 0;
        bool operator==(const Network &) const = default;
    };
    const StateProvider<Network> network{"network", Network{}, Lifetime::lasting};
    ProviderContainer c;
    QList<Projection> seen;
    // The listener is tied to the projection, so it hears of a write only when one of the two
    // selected values differs.
    auto sub = c.listen(network.select([](const Network &n) { return Projection{n.systemProxy, n.bypass}; }),
                        [&](const Projection &, const Projection &next) { seen.append(next); });

    c.set(network, Network{true, {QStringLiteral("localhost")}, 0});
    // The network as a whole differs, as other went from 0 to 5, but the projection is equal
    // element by element; comparing the list by identity would announce it.
    c.set(network, Network{true, {QStringLiteral("localhost")}, 5}); // an equal, newly built list
    c.set(network, Network{false, {QStringLiteral("localhost")}, 5});

    // The first write filled the list and the third switched systemProxy off; the one between them
    // is not announced.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_FALSE(seen[1].a);
}

TEST(StateContainer, SeedsReplaceTheOwnDefaultAlsoAfterARebuild)
{
    // No lifetime is given, and the default one lets the state go with its last watcher, which the
    // rebuild below relies on.
    const StateProvider<int> seeded{"seeded", 1};
    const StateProvider<int> plain{"plain", 1};
    // The seed belongs to this container and replaces the default for the seeded provider only.
    ProviderContainer c({seeded.overrideWithValue(42)});
    EXPECT_EQ(c.read(seeded), 42);
    EXPECT_EQ(c.read(plain), 1);
    {
        auto sub = c.listen(seeded, [](int, int) {});
        c.set(seeded, 7);
    }
    EXPECT_FALSE(c.isAlive(seeded));
    // The written 7 went with the state; the rebuild starts from the seed 42, not from the
    // declared 1.
    EXPECT_EQ(c.read(seeded), 42);

    // The same provider without a seed gives its declared value, so a seed leaves the provider
    // itself unchanged.
    ProviderContainer unseeded;
    EXPECT_EQ(unseeded.read(seeded), 1);
}

TEST(StateContainer, NameTexts)
{
    const StateProviderFamily<QString, QueryTag> queryProvider{"queryProvider", QString()};
    const ProviderFamily<int, DelayKey> getDelayProvider{"getDelayProvider", [](Ref &, const DelayKey &) { return 0; }};
    // A family can also be given a fixed value in place of a builder.
    const ProviderFamily<bool, QString> isUpdatingProvider{"isUpdatingProvider", false};
    const ProviderFamily<int, qint64> byId{"profileProvider", 0};
    const StateProvider<int> named{"initProvider", 0};
    const StateProvider<int> unnamed{QString(), 0};
    const Provider<int> unnamedComputed{QString(), [](Ref &) { return 0; }};

    EXPECT_EQ(queryProvider(QueryTag::proxies).toString(), QStringLiteral("queryProvider(QueryTag.proxies)"));
    // A record's text brings its own type name and parentheses, so it follows the family name
    // directly; a plain argument, as in the next check, is put in parentheses.
    EXPECT_EQ(getDelayProvider(DelayKey{QStringLiteral("hk-01"), std::nullopt}).toString(),
              QStringLiteral("getDelayProviderDelayKey(proxyName: hk-01, testUrl: null)"));
    EXPECT_EQ(isUpdatingProvider(QStringLiteral("sub-1")).toString(), QStringLiteral("isUpdatingProvider(sub-1)"));
    EXPECT_EQ(byId(12).toString(), QStringLiteral("profileProvider(12)"));
    EXPECT_EQ(named.toString(), QStringLiteral("initProvider"));
    // Without a name the text falls back to the kind of provider and its id.
    EXPECT_EQ(unnamed.toString(), QStringLiteral("StateProvider#") + QString::number(unnamed.id()));
    EXPECT_EQ(unnamedComputed.toString(), QStringLiteral("Provider#") + QString::number(unnamedComputed.id()));
    // The ids differ across kinds too, not just among providers of one kind.
    EXPECT_NE(unnamed.id(), unnamedComputed.id());
}

TEST(StateContainer, FamilyMembersAreKeyedByTheirArgument)
{
    const StateProviderFamily<QString, QueryTag> queryProvider{"queryProvider", QString()};
    const ProviderFamily<QString, QString> greeting{
        "greeting", [](Ref &, const QString &who) { return QStringLiteral("hello ") + who; }, Lifetime::lasting};
    ProviderContainer c;

    // Compares addresses: a repeated call returns the same member object, not an equal new one.
    EXPECT_EQ(&queryProvider(QueryTag::proxies), &queryProvider(QueryTag::proxies));
    EXPECT_EQ(c.read(queryProvider(QueryTag::proxies)), QString()) << "a tag nobody wrote reads empty";
    EXPECT_EQ(c.read(greeting(QStringLiteral("a"))), QStringLiteral("hello a"));
    EXPECT_EQ(c.read(greeting(QStringLiteral("b"))), QStringLiteral("hello b"));
    EXPECT_NE(&greeting(QStringLiteral("a")), &greeting(QStringLiteral("b")));

    // Awaited and stream families take the argument after their usual inputs.
    const FutureProviderFamily<int, int> square{"square", [](Ref, int x) -> QCoro::Task<int> { co_return x * x; }};
    const StreamProviderFamily<QString, QString> echo{
        "echo", [](Ref &, StreamSink<QString> sink, const QString &word) { sink.add(word + word); }};
    // The coroutine never suspends, so its result is there on the very first read, with no loading
    // state to wait out.
    EXPECT_EQ(c.read(square(3)).value(), 9);
    // The word is added to the sink while the builder runs, so the first read already has the
    // value.
    EXPECT_EQ(c.read(echo(QStringLiteral("ab"))).value(), QStringLiteral("abab"));
    EXPECT_EQ(square(3).toString(), QStringLiteral("square(3)"));
}

TEST(StateContainer, OnDisposeRunsOnRebuildAndWhenTheLastWatcherLeaves)
{
    const StateProvider<int> source{"source", 0, Lifetime::lasting};
    QStringList events;
    const Provider<int> follower{"follower", [&](Ref &ref) {
                                     const int v = ref.watch(source);
                                     events << QStringLiteral("build %1").arg(v);
                                     // The value is captured by copy because the builder's local
                                     // is gone by the time this runs; the list of events outlives
                                     // the container, so a reference will do.
                                     ref.onDispose([&events, v] { events << QStringLiteral("dispose %1").arg(v); });
                                     return v;
                                 }};
    ProviderContainer c;
    {
        auto sub = c.listen(follower, [](int, int) {});
        c.set(source, 1);
    }
    // The old build is disposed of before the new one runs, and the last entry comes from the
    // handle leaving its block.
    EXPECT_EQ(events, (QStringList{"build 0", "dispose 0", "build 1", "dispose 1"}));
}

TEST(StateContainer, ListenerMayWriteAnotherProviderWhileBeingTold)
{
    const StateProvider<int> a{"a", 0, Lifetime::lasting};
    const StateProvider<int> b{"b", 0, Lifetime::lasting};
    const Provider<int> sum{"sum", [&](Ref &ref) { return ref.watch(a) + ref.watch(b); }};
    ProviderContainer c;
    QList<int> sums;
    // Writes b in the middle of the notification for a, so sum has two changed inputs before the
    // outer write returns.
    auto follow = c.listen(a, [&](int, int next) { c.set(b, next * 10); });
    auto watchSum = c.listen(sum, [&](int, int next) { sums << next; });
    // Sets a to 1, from which the listener sets b to 10, so the sum ends at 11.
    c.set(a, 1);
    EXPECT_EQ(c.read(sum), 11);
    // Checks the last notice only; whether an intermediate sum is announced on the way is left
    // open.
    EXPECT_EQ(sums.last(), 11);
}

TEST(StateContainer, BuildThatThrowsKeepsTheLastValue)
{
    const StateProvider<int> input{"input", 1, Lifetime::lasting};
    const Provider<int> checked{"checked", [&](Ref &ref) {
                                    // The watch is set before the throw, so even a failed build
                                    // depends on the input and can be rebuilt by its next change.
                                    const int v = ref.watch(input);
                                    if (v < 0)
                                        throw std::runtime_error("negative");
                                    return v;
                                }};
    ProviderContainer c;
    auto sub = c.listen(checked, [](int, int) {});
    // The exception stays inside the container: neither this write nor the read after it throws,
    // and the value remains 1.
    c.set(input, -1);
    EXPECT_EQ(c.read(checked), 1);
    c.set(input, 3); // still watched: later changes rebuild it
    EXPECT_EQ(c.read(checked), 3);
}

TEST(StateContainer, FutureProviderLoadsThenHoldsTheResultAndDropsLateResults)
{
    // Declared first so that it outlives the container and the computations still sleeping on it.
    test::ScopedFakeClock fake;
    const StateProvider<int> input{"input", 1, Lifetime::lasting};
    const FutureProvider<int> slow{"slow", [&](Ref ref) -> QCoro::Task<int> {
                                       // Watched before the sleep, so a change of the input during
                                       // the wait restarts the computation.
                                       const int v = ref.watch(input);
                                       co_await clock().sleep(100);
                                       co_return v * 10;
                                   }};
    // Waits for the other's result.
    const FutureProvider<int> dependent{"dependent", [&](Ref ref) -> QCoro::Task<int> {
                                            // Awaits the result of slow and so follows its restart
                                            // too: it ends with 21 and never delivers an 11 from
                                            // the dropped run.
                                            const int v = co_await ref.future(slow);
                                            co_return v + 1;
                                        }};
    ProviderContainer c;
    QList<int> results;
    auto sub = c.listen(dependent, [&](const AsyncValue<int> &, const AsyncValue<int> &next) {
        // Loading states reach this listener as well and hold no result to record.
        if (next.hasData())
            results << next.value();
    });
    EXPECT_TRUE(c.read(dependent).isLoading());

    // The first run began at 0 and is due at 100. The change at 50 starts a second one, due at
    // 150. At 110 the first has woken with 10, which is dropped, and at 160 the second has
    // delivered 20.
    fake->advance(50);
    c.set(input, 2); // the first computation is superseded half-way
    fake->advance(60);
    EXPECT_TRUE(c.read(slow).isLoading()) << "the superseded result is dropped";
    fake->advance(50);
    ASSERT_TRUE(c.read(slow).hasData());
    EXPECT_EQ(c.read(slow).value(), 20);
    EXPECT_EQ(results, QList<int>{21});
}

TEST(StateContainer, FutureProviderReportsAFailure)
{
    const FutureProvider<int> failing{"failing", [](Ref) -> QCoro::Task<int> {
                                          throw std::runtime_error("no database");
                                          // Never reached, but it makes the lambda a coroutine, so
                                          // the exception is carried by the task.
                                          co_return 0;
                                      }};
    ProviderContainer c;
    auto sub = c.listen(failing, [](auto &, auto &) {});
    const auto v = c.read(failing);
    // The failure becomes a state of the provider that can be read; the read itself does not
    // throw.
    ASSERT_TRUE(v.hasError());
    EXPECT_EQ(v.errorText(), QStringLiteral("no database"));
}

TEST(StateContainer, StreamProviderDeliversAndUnsubscribesWithItsLastWatcher)
{
    std::function<void(int)> push;
    bool unsubscribed = false;
    const StreamProvider<int> stream{"stream", [&](Ref &ref, StreamSink<int> sink) {
                                         // The sink is copied into the function, so values can
                                         // still be pushed after the builder has returned.
                                         push = [sink](int v) { sink.add(v); };
                                         ref.onDispose([&] { unsubscribed = true; });
                                     }};
    ProviderContainer c;
    {
        QList<int> seen;
        // Takes the value unasked, which holds because the loading state is there from the start
        // and is not announced.
        auto sub = c.listen(stream, [&](auto &, const AsyncValue<int> &next) { seen << next.value(); });
        EXPECT_TRUE(c.read(stream).isLoading());
        push(1);
        push(1); // equal: not announced
        push(2);
        EXPECT_EQ(seen, (QList<int>{1, 2}));
    }
    // Leaving the block dropped the only handle, which disposes of the stream and runs its
    // onDispose callback.
    EXPECT_TRUE(unsubscribed);
}

TEST(StateContainer, BoundedListAppendsInPlaceOrAnnounced)
{
    const StateProvider<BoundedList<int>> logs{"logs", BoundedList<int>(3), Lifetime::lasting};
    ProviderContainer c;
    int notified = 0;
    auto sub = c.listen(logs, [&](auto &, auto &) { ++notified; });

    // The copy shares one list object with the container, so what is appended through it shows up
    // in later reads.
    auto list = c.read(logs);
    for (int i = 1; i <= 4; ++i)
        list.append(i); // in place, silent
    // An append in place does not go through the container, so no listener hears of it.
    EXPECT_EQ(notified, 0);
    // With room for three, adding 4 pushes out the 1.
    EXPECT_EQ(c.read(logs).items(), (QList<int>{2, 3, 4})) << "the oldest beyond the maximum is gone";

    appendAnnounced(c, logs, 5);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(c.read(logs).items(), (QList<int>{3, 4, 5}));
    // An announced append also writes to the shared list and does not replace it, so handles taken
    // earlier stay current.
    EXPECT_TRUE(c.read(logs).sharesListWith(list));

    // An own default is built afresh: another container starts empty.
    ProviderContainer other;
    EXPECT_TRUE(other.read(logs).isEmpty());
    // Even the temporary returned by the read shares its container's list, so the 9 stays in the
    // other container and the first still holds three items.
    other.read(logs).append(9);
    EXPECT_EQ(c.read(logs).size(), 3);

    clearAnnounced(c, logs);
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(list.isEmpty()) << "clearing empties the shared list object";

    // Starting values are trimmed too, and from the front: of 1, 2, 3 the newest two remain.
    BoundedList<int> trimmed(2, {1, 2, 3});
    EXPECT_EQ(trimmed.items(), (QList<int>{2, 3}));
    // A maximum of 0 means no limit, not an empty list.
    BoundedList<int> unbounded(0, {1, 2, 3});
    unbounded.append(4);
    EXPECT_EQ(unbounded.size(), 4);
}

} // namespace
} // namespace bw
