#pragma once

// The state container: named providers whose values can be read, watched and
// replaced, each change announced to its watchers.
//
// A provider is a definition, usually a global constant: a name text, a build
// function giving its first value (a computed provider watches others inside
// it), whether its value lasts, and the equality that decides what counts as a
// change. The container holds one live element per provider in use.
//
//   inline const StateProvider<bool> initProvider{"initProvider", false, Lifetime::lasting};
//   inline const Provider<double> viewWidthProvider{
//       "viewWidthProvider", [](Ref &ref) { return ref.watch(viewSizeProvider).width(); }, Lifetime::lasting};
//   inline const StateProviderFamily<QString, QueryTag> queryProvider{"queryProvider", QString()};
//
// Rules the rest of the app relies on:
// - A provider's watchers hear about a new value only when it is unequal to the
//   old one under the provider's equality (defaultEquality: collections by
//   identity, everything else by value).
// - A computed provider rebuilds when something it watches announces a change;
//   a watch of a selected part (select()) rebuilds only when that part changes
//   under ==. Rebuilds run in dependency order, so a provider that watches two
//   paths to the same source rebuilds once per change of that source.
// - A provider that is not lasting drops its value when its last watcher (a
//   listener or a watching provider) goes, and builds it afresh (from its seed
//   or its own default) at the next use. One that was only ever read stays.
// - Seeds given at creation replace a provider's build for the container's life,
//   so a rebuilt seeded provider yields its seed again.
// - Single-threaded: everything runs on the UI loop, without locks.

#include "platform/state/async_value.h"
#include "platform/state/bounded_list.h"
#include "platform/state/state_equality.h"

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <boost/describe/members.hpp>

#include <concepts>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bw {

enum class Lifetime {
    whileWatched, // dropped when the last watcher goes
    lasting,      // kept for the container's life
};

class ProviderContainer;
class ProviderBase;
class Ref;
class Subscription;
template <class T>
class Provider;

namespace state_detail {

struct ElementBase;

// One watch of an element: a watching provider or a listener.
struct WatchBase
{
    virtual ~WatchBase() = default;
    bool active = true;
};

template <class T>
struct Watcher : WatchBase
{
    // Called with the element's previous and new value after a change.
    virtual void changed(const T &previous, const T &next) = 0;
};

struct Dependency
{
    std::weak_ptr<ElementBase> source;
    std::shared_ptr<WatchBase> watch;
};

struct ElementBase : std::enable_shared_from_this<ElementBase>
{
    ElementBase(ProviderContainer &c, const ProviderBase &p) : container(&c), provider(&p) {}
    virtual ~ElementBase() = default;
    ElementBase(const ElementBase &) = delete;
    ElementBase &operator=(const ElementBase &) = delete;

    virtual int watcherCount() const = 0;
    virtual void removeWatch(WatchBase *watch) = 0;
    virtual void rebuild() = 0;
    virtual void dropValue() = 0;

    ProviderContainer *container;
    const ProviderBase *provider;
    int depth = 0;
    bool dirty = false;
    bool scheduled = false;
    bool building = false;
    bool disposed = false;
    // Bumped by every rebuild and by disposal: work started by an older build
    // (an awaited result, a stream) sees that it is no longer current.
    quint64 generation = 0;
    std::vector<Dependency> dependencies;
    std::vector<std::function<void()>> disposers;
    std::vector<std::function<void()>> afterBuild;
    // Coroutines of older builds parked on a loading provider; woken (to unwind)
    // when this element rebuilds or goes.
    std::vector<std::coroutine_handle<>> parked;
};

template <class T>
struct Element;

// Thrown inside an asynchronous build whose result nobody wants any more.
struct StaleBuild : std::exception
{
    const char *what() const noexcept override { return "stale provider build"; }
};

template <class A>
QString defaultArgText(const A &arg);

template <class T>
struct IsBoundedList : std::false_type
{
};
template <class T>
struct IsBoundedList<BoundedList<T>> : std::true_type
{
};

// A fixed first value as a build. A bounded list is a shared, mutable object,
// so each build gets a new one: two containers, or a provider rebuilt after it
// was dropped, never share entries.
template <class T>
std::function<T(Ref &)> buildFromValue(T value)
{
    if constexpr (IsBoundedList<T>::value)
        return [max = value.maximum(), items = value.items()](Ref &) { return T(max, items); };
    else
        return [v = std::move(value)](Ref &) { return v; };
}

} // namespace state_detail

// A seed: replaces one provider's build in one container.
class Override
{
public:
    const ProviderBase *provider() const { return m_provider; }
    const std::shared_ptr<void> &build() const { return m_build; }

private:
    template <class T>
    friend class Provider;
    Override(const ProviderBase *provider, std::shared_ptr<void> build) : m_provider(provider), m_build(std::move(build))
    {
    }
    const ProviderBase *m_provider;
    std::shared_ptr<void> m_build;
};

// What every provider definition shares: identity, name text and lifetime.
class ProviderBase
{
public:
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    // The name text; for a family member the family name with its argument;
    // empty for an unnamed provider.
    const QString &name() const { return m_name; }
    // The name text, or for an unnamed provider its kind, "#" and its number.
    QString toString() const;
    Lifetime lifetime() const { return m_lifetime; }
    quint64 id() const { return m_id; }

    virtual std::shared_ptr<state_detail::ElementBase> createElement(ProviderContainer &container) const = 0;

protected:
    ProviderBase(QString name, Lifetime lifetime, const char *kind);

private:
    QString m_name;
    Lifetime m_lifetime;
    const char *m_kind;
    quint64 m_id;
};

// A watch of a selected part of a provider's value: watchers are told only
// when the part changes under ==.
template <class T, class S>
struct Selection
{
    const Provider<T> *provider;
    std::function<S(const T &)> select;
};

// Handed to a build function: watch and read other providers, register
// clean-up. Asynchronous builds take it by value, watch what they need before
// their first await, and after each await stop when isCurrent() is false.
class Ref
{
public:
    // The value of p; this provider rebuilds when p announces a change.
    template <class T>
    T watch(const Provider<T> &p);
    // The selected part of p; this provider rebuilds when that part changes.
    template <class T, class S>
    S watch(const Selection<T, S> &selection);
    // The value of p, without rebuilding when it changes.
    template <class T>
    T read(const Provider<T> &p);
    // Watches an asynchronous provider and waits for its result (an error is
    // thrown as std::runtime_error). While it loads, this build is parked; the
    // provider's result rebuilds this one, which then finds the result at once.
    template <class T>
    QCoro::Task<T> future(const Provider<AsyncValue<T>> &p);

    // Runs when this build is replaced by a rebuild, or when the provider goes.
    void onDispose(std::function<void()> callback);
    // Rebuilds this provider (for providers that follow outside signals).
    void invalidateSelf();
    // False once this build was replaced or the provider has gone.
    bool isCurrent() const;
    ProviderContainer &container() const;

    // This provider's value before this build, if it had one.
    template <class T>
    std::optional<T> previousValue() const;
    // Replaces this provider's value, if this build is still current.
    template <class T>
    void setSelf(T value) const;
    // Runs after this build's value is stored.
    void afterBuild(std::function<void()> callback);

private:
    template <class T>
    friend struct state_detail::Element;
    Ref(std::shared_ptr<state_detail::ElementBase> element, quint64 generation)
        : m_element(std::move(element)), m_generation(generation)
    {
    }
    std::shared_ptr<state_detail::ElementBase> alive() const;
    state_detail::ElementBase &self() const;

    std::weak_ptr<state_detail::ElementBase> m_element;
    quint64 m_generation = 0;
};

// Ends a listen when destroyed or cancelled. Safe to outlive the container.
class Subscription
{
public:
    Subscription() = default;
    ~Subscription() { cancel(); }
    Subscription(Subscription &&other) noexcept
        : m_element(std::move(other.m_element)), m_watch(std::move(other.m_watch))
    {
    }
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_element = std::move(other.m_element);
            m_watch = std::move(other.m_watch);
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    void cancel();
    bool isActive() const { return m_watch && m_watch->active && !m_element.expired(); }

private:
    friend class ProviderContainer;
    Subscription(std::weak_ptr<state_detail::ElementBase> element, std::shared_ptr<state_detail::WatchBase> watch)
        : m_element(std::move(element)), m_watch(std::move(watch))
    {
    }
    std::weak_ptr<state_detail::ElementBase> m_element;
    std::shared_ptr<state_detail::WatchBase> m_watch;
};

// A provider whose value is computed by its build function; read-only for
// everyone but its own build.
template <class T>
class Provider : public ProviderBase
{
public:
    using Value = T;
    using Build = std::function<T(Ref &)>;

    template <class F>
        requires std::invocable<F &, Ref &>
    Provider(QString name, F build, Lifetime lifetime = Lifetime::whileWatched,
             Equality<T> equal = defaultEquality<T>())
        : Provider(std::move(name), Build(std::move(build)), lifetime, std::move(equal), "Provider")
    {
    }
    // With a fixed value.
    template <class V>
        requires(!std::invocable<V &, Ref &> && std::convertible_to<V, T>)
    Provider(QString name, V value, Lifetime lifetime = Lifetime::whileWatched,
             Equality<T> equal = defaultEquality<T>())
        : Provider(std::move(name), state_detail::buildFromValue(T(std::move(value))), lifetime, std::move(equal),
                   "Provider")
    {
    }

    // The seed is this very value on every build, a bounded list included:
    // the container holds the list the caller built.
    Override overrideWithValue(T value) const
    {
        return overrideWith([value = std::move(value)](Ref &) { return value; });
    }
    Override overrideWith(Build build) const { return Override(this, std::make_shared<Build>(std::move(build))); }

    template <class F, class S = std::decay_t<std::invoke_result_t<F &, const T &>>>
    Selection<T, S> select(F f) const
    {
        return Selection<T, S>{this, std::function<S(const T &)>(std::move(f))};
    }

    const Equality<T> &equality() const { return m_equal; }
    std::shared_ptr<state_detail::ElementBase> createElement(ProviderContainer &container) const override;

protected:
    Provider(QString name, Build build, Lifetime lifetime, Equality<T> equal, const char *kind)
        : ProviderBase(std::move(name), lifetime, kind), m_build(std::move(build)), m_equal(std::move(equal))
    {
    }

private:
    Build m_build;
    Equality<T> m_equal;
};

// A provider holding a value that can be replaced from outside (set, update).
template <class T>
class StateProvider : public Provider<T>
{
public:
    using typename Provider<T>::Build;

    template <class F>
        requires std::invocable<F &, Ref &>
    StateProvider(QString name, F build, Lifetime lifetime = Lifetime::whileWatched,
                  Equality<T> equal = defaultEquality<T>())
        : Provider<T>(std::move(name), Build(std::move(build)), lifetime, std::move(equal), "StateProvider")
    {
    }
    // With a fixed first value.
    template <class V>
        requires(!std::invocable<V &, Ref &> && std::convertible_to<V, T>)
    StateProvider(QString name, V initial, Lifetime lifetime = Lifetime::whileWatched,
                  Equality<T> equal = defaultEquality<T>())
        : Provider<T>(std::move(name), state_detail::buildFromValue(T(std::move(initial))), lifetime,
                      std::move(equal), "StateProvider")
    {
    }
};

// A provider whose value comes from an awaited computation: loading first, then
// the result or the error. A rebuild starts the computation again and drops an
// older one's late result. equal compares results.
template <class T>
class FutureProvider : public Provider<AsyncValue<T>>
{
public:
    using AsyncBuild = std::function<QCoro::Task<T>(Ref)>;

    template <class F>
        requires std::invocable<F &, Ref>
    FutureProvider(QString name, F build, Lifetime lifetime = Lifetime::whileWatched,
                   Equality<T> equal = defaultEquality<T>())
        : Provider<AsyncValue<T>>(std::move(name), wrap(AsyncBuild(std::move(build))), lifetime, asyncEquality(equal),
                                  "FutureProvider")
    {
    }

private:
    static Equality<AsyncValue<T>> asyncEquality(Equality<T> equal)
    {
        return [equal](const AsyncValue<T> &a, const AsyncValue<T> &b) { return a.sameAs(b, equal); };
    }
    static QCoro::Task<> drive(AsyncBuild build, Ref ref)
    {
        const std::optional<T> previous = [&] {
            auto p = ref.previousValue<AsyncValue<T>>();
            return p ? p->valueOrNone() : std::optional<T>();
        }();
        try {
            T result = co_await build(ref);
            ref.setSelf(AsyncValue<T>::data(std::move(result)));
        } catch (const state_detail::StaleBuild &) {
        } catch (const std::exception &e) {
            ref.setSelf(AsyncValue<T>::error(QString::fromUtf8(e.what()), previous));
        } catch (...) {
            ref.setSelf(AsyncValue<T>::error(QStringLiteral("unknown error"), previous));
        }
    }
    static typename Provider<AsyncValue<T>>::Build wrap(AsyncBuild build)
    {
        return [build](Ref &ref) {
            auto previous = ref.previousValue<AsyncValue<T>>();
            ref.afterBuild([build, r = ref] { auto running = drive(build, r); });
            return AsyncValue<T>::loading(previous ? previous->valueOrNone() : std::nullopt);
        };
    }
};

// Where a stream provider's build delivers values over time. Deliveries from a
// build that has been replaced are dropped.
template <class T>
class StreamSink
{
public:
    explicit StreamSink(Ref ref) : m_ref(std::move(ref)) {}
    void add(T value) const { m_ref.setSelf(AsyncValue<T>::data(std::move(value))); }
    void addError(QString message) const
    {
        auto previous = m_ref.previousValue<AsyncValue<T>>();
        m_ref.setSelf(AsyncValue<T>::error(std::move(message), previous ? previous->valueOrNone() : std::nullopt));
    }
    bool isCurrent() const { return m_ref.isCurrent(); }

private:
    Ref m_ref;
};

// A provider fed by a stream: loading until the build's sink delivers. The
// build subscribes to its source and registers the unsubscription with
// ref.onDispose; it may deliver at once.
template <class T>
class StreamProvider : public Provider<AsyncValue<T>>
{
public:
    using StreamBuild = std::function<void(Ref &, StreamSink<T>)>;

    template <class F>
        requires std::invocable<F &, Ref &, StreamSink<T>>
    StreamProvider(QString name, F build, Lifetime lifetime = Lifetime::whileWatched,
                   Equality<T> equal = defaultEquality<T>())
        : Provider<AsyncValue<T>>(
              std::move(name), wrap(StreamBuild(std::move(build))), lifetime,
              [equal](const AsyncValue<T> &a, const AsyncValue<T> &b) { return a.sameAs(b, equal); }, "StreamProvider")
    {
    }

private:
    static typename Provider<AsyncValue<T>>::Build wrap(StreamBuild build)
    {
        return [build](Ref &ref) {
            auto previous = ref.previousValue<AsyncValue<T>>();
            ref.afterBuild([build, r = ref]() mutable { build(r, StreamSink<T>(r)); });
            return AsyncValue<T>::loading(previous ? previous->valueOrNone() : std::nullopt);
        };
    }
};

// How a family argument appears in a member's name text. Records bring their
// own parentheses ("getDelayProvider" + "DelayKey(...)"); everything else is
// wrapped in them ("queryProvider(QueryTag.proxies)").
template <class A>
struct ArgText
{
    std::function<QString(const A &)> text = [](const A &a) { return state_detail::defaultArgText(a); };
    bool bringsParentheses = boost::describe::has_describe_members<A>::value;
};

// Providers keyed by an argument: family(arg) is the one member for that
// argument (equal arguments give the same member). Members are created on first
// use and kept; their values follow their own lifetime.
template <class T, class Arg, template <class> class Kind = Provider>
class ProviderFamily
{
public:
    using Member = Kind<T>;

    // build takes the member's Ref (by reference, or by value for awaited
    // builds) and the argument.
    template <class F>
    ProviderFamily(QString name, F build, Lifetime lifetime = Lifetime::whileWatched,
                   Equality<T> equal = defaultEquality<T>(), ArgText<Arg> argText = {})
        : m_name(std::move(name)), m_argText(std::move(argText))
    {
        m_make = [build = std::move(build), lifetime, equal](const QString &memberName, const Arg &arg) {
            if constexpr (std::convertible_to<F, T> && !std::invocable<F &, Ref &, const Arg &>) {
                // A fixed first value for every member.
                return std::make_unique<Member>(memberName, T(build), lifetime, equal);
            } else {
                // Passes the member's Ref (and, for streams, its sink) on,
                // followed by the argument.
                return std::make_unique<Member>(
                    memberName,
                    [build, arg](auto &&...xs) { return build(std::forward<decltype(xs)>(xs)..., arg); }, lifetime,
                    equal);
            }
        };
    }
    ProviderFamily(const ProviderFamily &) = delete;
    ProviderFamily &operator=(const ProviderFamily &) = delete;

    const Member &operator()(const Arg &arg) const
    {
        for (const auto &[key, member] : m_members)
            if (key == arg)
                return *member;
        QString memberName = m_name;
        const QString text = m_argText.text(arg);
        if (m_argText.bringsParentheses)
            memberName += text;
        else
            memberName += QLatin1Char('(') + text + QLatin1Char(')');
        m_members.emplace_back(arg, m_make(memberName, arg));
        return *m_members.back().second;
    }

    const QString &name() const { return m_name; }

private:
    QString m_name;
    ArgText<Arg> m_argText;
    std::function<std::unique_ptr<Member>(const QString &, const Arg &)> m_make;
    mutable std::deque<std::pair<Arg, std::unique_ptr<Member>>> m_members;
};

template <class T, class Arg>
using StateProviderFamily = ProviderFamily<T, Arg, StateProvider>;
template <class T, class Arg>
using FutureProviderFamily = ProviderFamily<T, Arg, FutureProvider>;
template <class T, class Arg>
using StreamProviderFamily = ProviderFamily<T, Arg, StreamProvider>;

struct ListenOptions
{
    // Calls the listener once at once with the current value as both previous
    // and next.
    bool fireImmediately = false;
};

class ProviderContainer final
{
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    // The current value (built on first use), without watching it.
    template <class T>
    T read(const Provider<T> &p);
    template <class T, class S>
    S read(const Selection<T, S> &selection)
    {
        return selection.select(read(*selection.provider));
    }

    // Calls listener(previous, next) after each announced change until the
    // subscription ends. A listener keeps a provider that is not lasting alive.
    template <class T, class F>
    [[nodiscard]] Subscription listen(const Provider<T> &p, F listener, ListenOptions options = {});
    // The same for a selected part: called only when the part changes under ==.
    template <class T, class S, class F>
    [[nodiscard]] Subscription listen(const Selection<T, S> &selection, F listener, ListenOptions options = {});

    // Replaces a state provider's value; watchers are told when it is unequal.
    template <class T>
    void set(const StateProvider<T> &p, T value);
    // Calls fn with the current value; a returned value replaces it, none
    // leaves it untouched.
    template <class T, class F>
    void update(const StateProvider<T> &p, F fn);

    // Whether the provider holds a live value in this container.
    bool isAlive(const ProviderBase &p) const;
    bool destroying() const { return m_destroying; }
    // Drops the value and builds it again (watchers are told if it differs).
    void invalidate(const ProviderBase &p);

    // Internals for elements and refs.
    template <class T>
    state_detail::Element<T> &element(const Provider<T> &p);
    void ensureFresh(state_detail::ElementBase &e);
    void markDirty(state_detail::ElementBase &e);
    void release(state_detail::ElementBase &e);
    std::vector<state_detail::Dependency> beginBuild(state_detail::ElementBase &e);
    void endBuild(state_detail::ElementBase &e, std::vector<state_detail::Dependency> old);
    const std::shared_ptr<void> *overrideFor(const ProviderBase &p) const;

    // Groups changes: rebuilds and disposals settle when the outermost batch ends.
    class Batch
    {
    public:
        explicit Batch(ProviderContainer &c) : m_c(c) { ++m_c.m_batchDepth; }
        ~Batch() { m_c.endBatch(); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        ProviderContainer &m_c;
    };

private:
    std::shared_ptr<state_detail::ElementBase> &slot(const ProviderBase &p);
    void dispose(state_detail::ElementBase &e);
    void wakeParked(state_detail::ElementBase &e);
    void endBatch();
    void flush();

    std::unordered_map<const ProviderBase *, std::shared_ptr<void>> m_overrides;
    std::unordered_map<const ProviderBase *, std::shared_ptr<state_detail::ElementBase>> m_elements;
    std::vector<state_detail::ElementBase *> m_pending;
    std::vector<std::shared_ptr<state_detail::ElementBase>> m_graveyard;
    std::vector<std::coroutine_handle<>> m_toWake;
    int m_batchDepth = 0;
    bool m_destroying = false;
};

// Changes a state provider's value from its current one: fn returns the new
// value, or none to leave it.
template <class T, class F>
void updateNotifierValue(ProviderContainer &container, const StateProvider<T> &p, F fn)
{
    container.update(p, std::move(fn));
}

// Appends to a bounded list provider and announces it: a new wrapper around
// the same list becomes the value. (For an append without announcement,
// append to container.read(p) in place.)
template <class T>
void appendAnnounced(ProviderContainer &container, const StateProvider<BoundedList<T>> &p, T item)
{
    container.set(p, container.read(p).appended(std::move(item)));
}

// Empties a bounded list provider's shared list and announces it.
template <class T>
void clearAnnounced(ProviderContainer &container, const StateProvider<BoundedList<T>> &p)
{
    container.set(p, container.read(p).cleared());
}

// ---------------------------------------------------------------------------
// Implementation

namespace state_detail {

template <class A>
QString defaultArgText(const A &arg)
{
    if constexpr (std::is_same_v<A, QString>) {
        return arg;
    } else if constexpr (std::is_same_v<A, bool>) {
        return arg ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_arithmetic_v<A>) {
        return QString::number(arg);
    } else if constexpr (IsOptional<A>::value) {
        return arg ? defaultArgText(*arg) : QStringLiteral("null");
    } else if constexpr (requires { toText(arg); }) {
        // Enumerations ("QueryTag.proxies") and records ("Name(field: value)")
        // print with their own text form.
        return QString(toText(arg));
    } else if constexpr (requires { enumText(arg); }) {
        return enumText(arg);
    } else {
        static_assert(sizeof(A) == 0, "give the family an ArgText for this argument type");
        return {};
    }
}

template <class T>
struct Element final : ElementBase
{
    Element(ProviderContainer &c, const Provider<T> &p, typename Provider<T>::Build b)
        : ElementBase(c, p), build(std::move(b)), equal(p.equality())
    {
    }

    int watcherCount() const override { return int(watchers.size()); }

    void removeWatch(WatchBase *watch) override
    {
        for (auto it = watchers.begin(); it != watchers.end(); ++it) {
            if (it->get() == watch) {
                (*it)->active = false;
                watchers.erase(it);
                break;
            }
        }
        container->release(*this);
    }

    void rebuild() override
    {
        auto keep = shared_from_this();
        auto old = container->beginBuild(*this);
        Ref ref(keep, generation);
        std::optional<T> next;
        try {
            next.emplace(build(ref));
        } catch (const std::exception &e) {
            buildFailed(e.what());
        } catch (...) {
            buildFailed("unknown error");
        }
        building = false;
        if (next)
            store(std::move(*next));
        else if constexpr (std::is_default_constructible_v<T>)
            if (!value)
                value.emplace(); // builds must not throw; a first one that did yields T{}
        // An awaited build starts here and watches what it needs before its
        // first await, so the old watches are let go only after that.
        auto after = std::exchange(afterBuild, {});
        for (auto &f : after)
            f();
        container->endBuild(*this, std::move(old));
    }

    void dropValue() override { value.reset(); }

    void buildFailed(const char *what)
    {
        qWarning("state: building %s failed (%s); it keeps its last value", qPrintable(provider->toString()), what);
        if constexpr (!std::is_default_constructible_v<T>)
            qFatal("state: %s has no value to fall back on", qPrintable(provider->toString()));
    }

    const T &current()
    {
        container->ensureFresh(*this);
        return *value;
    }

    // Stores next; watchers hear of it when it differs from the value before.
    void store(T next)
    {
        if (!value) {
            value.emplace(std::move(next));
            ++version;
            return;
        }
        if (equal(*value, next))
            return;
        T previous = std::exchange(*value, std::move(next));
        const quint64 mine = ++version;
        const T now = *value;
        auto snapshot = watchers;
        for (auto &w : snapshot) {
            if (version != mine)
                break; // a watcher stored a newer value, which told everyone
            if (w->active)
                w->changed(previous, now);
        }
    }

    typename Provider<T>::Build build;
    Equality<T> equal;
    std::optional<T> value;
    quint64 version = 0;
    std::vector<std::shared_ptr<Watcher<T>>> watchers;
};

// A watching provider: marks it for a rebuild.
template <class T>
struct DependentWatch final : Watcher<T>
{
    explicit DependentWatch(ElementBase &d) : dependent(&d) {}
    void changed(const T &, const T &) override { dependent->container->markDirty(*dependent); }
    ElementBase *dependent;
};

template <class T, class S>
struct SelectedDependentWatch final : Watcher<T>
{
    SelectedDependentWatch(ElementBase &d, std::function<S(const T &)> sel, S first)
        : dependent(&d), select(std::move(sel)), last(std::move(first))
    {
    }
    void changed(const T &, const T &next) override
    {
        S part = select(next);
        if (part == last)
            return;
        last = std::move(part);
        dependent->container->markDirty(*dependent);
    }
    ElementBase *dependent;
    std::function<S(const T &)> select;
    S last;
};

template <class T>
struct ListenerWatch final : Watcher<T>
{
    explicit ListenerWatch(std::function<void(const T &, const T &)> f) : callback(std::move(f)) {}
    void changed(const T &previous, const T &next) override { callback(previous, next); }
    std::function<void(const T &, const T &)> callback;
};

template <class T, class S>
struct SelectedListenerWatch final : Watcher<T>
{
    SelectedListenerWatch(std::function<S(const T &)> sel, S first, std::function<void(const S &, const S &)> f)
        : select(std::move(sel)), last(std::move(first)), callback(std::move(f))
    {
    }
    void changed(const T &, const T &next) override
    {
        S part = select(next);
        if (part == last)
            return;
        S previous = std::exchange(last, std::move(part));
        const S now = last;
        callback(previous, now);
    }
    std::function<S(const T &)> select;
    S last;
    std::function<void(const S &, const S &)> callback;
};

// Parks a coroutine of a build until that build is replaced.
struct ParkAwaiter
{
    ElementBase *element;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { element->parked.push_back(h); }
    void await_resume() const noexcept {}
};

} // namespace state_detail

template <class T>
std::shared_ptr<state_detail::ElementBase> Provider<T>::createElement(ProviderContainer &container) const
{
    Build build = m_build;
    if (const auto *seed = container.overrideFor(*this))
        build = *static_cast<const Build *>(seed->get());
    return std::make_shared<state_detail::Element<T>>(container, *this, std::move(build));
}

template <class T>
state_detail::Element<T> &ProviderContainer::element(const Provider<T> &p)
{
    auto &s = slot(p);
    auto &e = static_cast<state_detail::Element<T> &>(*s);
    ensureFresh(e);
    return e;
}

template <class T>
T ProviderContainer::read(const Provider<T> &p)
{
    Batch batch(*this);
    return element(p).current();
}

template <class T, class F>
Subscription ProviderContainer::listen(const Provider<T> &p, F listener, ListenOptions options)
{
    Batch batch(*this);
    auto &e = element(p);
    auto watch = std::make_shared<state_detail::ListenerWatch<T>>(std::function<void(const T &, const T &)>(listener));
    e.watchers.push_back(watch);
    Subscription sub(e.weak_from_this(), watch);
    if (options.fireImmediately) {
        const T now = e.current();
        watch->callback(now, now);
    }
    return sub;
}

template <class T, class S, class F>
Subscription ProviderContainer::listen(const Selection<T, S> &selection, F listener, ListenOptions options)
{
    Batch batch(*this);
    auto &e = element(*selection.provider);
    S first = selection.select(e.current());
    auto watch = std::make_shared<state_detail::SelectedListenerWatch<T, S>>(
        selection.select, first, std::function<void(const S &, const S &)>(listener));
    e.watchers.push_back(watch);
    Subscription sub(e.weak_from_this(), watch);
    if (options.fireImmediately)
        watch->callback(first, first);
    return sub;
}

template <class T>
void ProviderContainer::set(const StateProvider<T> &p, T value)
{
    Batch batch(*this);
    auto &e = element<T>(p);
    e.store(std::move(value));
}

template <class T, class F>
void ProviderContainer::update(const StateProvider<T> &p, F fn)
{
    Batch batch(*this);
    auto &e = element<T>(p);
    std::optional<T> next = fn(e.current());
    if (next)
        e.store(std::move(*next));
}

template <class T>
T Ref::watch(const Provider<T> &p)
{
    auto &me = self();
    auto &source = me.container->element(p);
    T value = source.current();
    if (isCurrent()) {
        auto watch = std::make_shared<state_detail::DependentWatch<T>>(me);
        source.watchers.push_back(watch);
        me.dependencies.push_back({source.weak_from_this(), watch});
        me.depth = std::max(me.depth, source.depth + 1);
    }
    return value;
}

template <class T, class S>
S Ref::watch(const Selection<T, S> &selection)
{
    auto &me = self();
    auto &source = me.container->element(*selection.provider);
    S part = selection.select(source.current());
    if (isCurrent()) {
        auto watch = std::make_shared<state_detail::SelectedDependentWatch<T, S>>(me, selection.select, part);
        source.watchers.push_back(watch);
        me.dependencies.push_back({source.weak_from_this(), watch});
        me.depth = std::max(me.depth, source.depth + 1);
    }
    return part;
}

template <class T>
T Ref::read(const Provider<T> &p)
{
    return self().container->read(p);
}

template <class T>
QCoro::Task<T> Ref::future(const Provider<AsyncValue<T>> &p)
{
    Ref ref = *this;
    AsyncValue<T> v = ref.watch(p);
    if (v.isLoading()) {
        // The result rebuilds this provider; this build only waits to unwind.
        co_await state_detail::ParkAwaiter{&ref.self()};
        throw state_detail::StaleBuild();
    }
    if (v.hasError())
        throw std::runtime_error(v.errorText().toStdString());
    co_return v.value();
}

template <class T>
std::optional<T> Ref::previousValue() const
{
    auto e = alive();
    if (!e)
        return std::nullopt;
    return static_cast<state_detail::Element<T> &>(*e).value;
}

template <class T>
void Ref::setSelf(T value) const
{
    auto e = alive();
    if (!e || e->generation != m_generation)
        return;
    ProviderContainer::Batch batch(*e->container);
    static_cast<state_detail::Element<T> &>(*e).store(std::move(value));
}

} // namespace bw
