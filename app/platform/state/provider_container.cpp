/*
 * Runs the life of provider elements: the build on first use, rebuilds after changes, disposal and
 * the container's teardown. A change only marks an element dirty and queues it; the end of the
 * outermost Batch rebuilds what is queued, resumes parked coroutines and frees disposed elements.
 * Each build and disposal raises the element's generation, which is how the Ref of an older build
 * finds out that it is outdated.
 */
#include "platform/state/provider_container.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>

namespace bw {

namespace {

quint64 nextProviderId()
{
    static std::atomic<quint64> next{1};
    return next++;
}

} // namespace

ProviderBase::ProviderBase(QString name, Lifetime lifetime, const char *kind)
    : m_name(std::move(name)), m_lifetime(lifetime), m_kind(kind), m_id(nextProviderId())
{
}

QString ProviderBase::toString() const
{
    if (!m_name.isEmpty())
        return m_name;
    return QString::fromLatin1(m_kind) + QLatin1Char('#') + QString::number(m_id);
}

// --- Ref --------------------------------------------------------------------

std::shared_ptr<state_detail::ElementBase> Ref::alive() const
{
    // A non-null result may still be a disposed element waiting in the graveyard, so setSelf()
    // compares the generation as well.
    return m_element.lock();
}

state_detail::ElementBase &Ref::self() const
{
    auto e = m_element.lock();
    if (!e)
        qFatal("state: a provider's build used its Ref after the container dropped the provider");
    return *e;
}

bool Ref::isCurrent() const
{
    auto e = m_element.lock();
    // A Ref made for generation 3 turns false once a rebuild raises it to 4. The disposed test
    // comes before the raw container pointer is followed, because the destructor marks its
    // elements disposed.
    return e && !e->disposed && e->generation == m_generation && !e->container->destroying();
}

ProviderContainer &Ref::container() const
{
    return *self().container;
}

void Ref::onDispose(std::function<void()> callback)
{
    if (!isCurrent()) {
        // The build this belongs to is already over: clean up at once.
        callback();
        return;
    }
    self().disposers.push_back(std::move(callback));
}

void Ref::invalidateSelf()
{
    if (!isCurrent())
        return;
    auto &e = self();
    // markDirty() only queues; the end of this batch does the rebuild, unless an outer batch is
    // open.
    ProviderContainer::Batch batch(*e.container);
    e.container->markDirty(e);
}

void Ref::afterBuild(std::function<void()> callback)
{
    self().afterBuild.push_back(std::move(callback));
}

// --- Subscription -----------------------------------------------------------

void Subscription::cancel()
{
    // Both members are emptied first, so a second or nested cancel() finds nothing to do.
    auto watch = std::exchange(m_watch, {});
    auto e = m_element.lock();
    m_element.reset();
    if (!watch || !e || !watch->active)
        return;
    watch->active = false;
    if (e->container->destroying())
        return;
    ProviderContainer::Batch batch(*e->container);
    e->removeWatch(watch.get());
}

// --- ProviderContainer ------------------------------------------------------

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
{
    for (auto &o : overrides)
        m_overrides[o.provider()] = o.build();
}

ProviderContainer::~ProviderContainer()
{
    // Set before any callback runs: from here on slot() is fatal, while markDirty(), release() and
    // cancel() leave the elements alone.
    m_destroying = true;
    auto elements = std::exchange(m_elements, {});
    for (auto &[provider, e] : elements) {
        e->disposed = true;
        ++e->generation;
        auto disposers = std::exchange(e->disposers, {});
        for (auto &f : disposers)
            f();
        wakeParked(*e);
    }
    elements.clear();
    m_graveyard.clear();
    // Parked builds unwind; their providers are gone, so nothing is stored.
    auto wake = std::exchange(m_toWake, {});
    for (auto h : wake)
        h.resume();
}

const std::shared_ptr<void> *ProviderContainer::overrideFor(const ProviderBase &p) const
{
    auto it = m_overrides.find(&p);
    return it == m_overrides.end() ? nullptr : &it->second;
}

bool ProviderContainer::isAlive(const ProviderBase &p) const
{
    return m_elements.contains(&p);
}

void ProviderContainer::invalidate(const ProviderBase &p)
{
    auto it = m_elements.find(&p);
    if (it == m_elements.end())
        return;
    // The old value stays until the rebuild, so store() can compare the two and tell watchers only
    // of a difference.
    Batch batch(*this);
    markDirty(*it->second);
}

std::shared_ptr<state_detail::ElementBase> &ProviderContainer::slot(const ProviderBase &p)
{
    if (m_destroying)
        qFatal("state: %s used while its container is destroyed", qPrintable(p.toString()));
    auto it = m_elements.find(&p);
    if (it != m_elements.end())
        return it->second;
    // The entry exists before the first build, so a provider that reaches itself while building
    // finds this element and stops in ensureFresh() instead of recursing without end.
    auto &s = m_elements[&p];
    s = p.createElement(*this);
    // Keep the element alive through its first build even if something in it
    // drops the map entry.
    auto keep = s;
    keep->rebuild();
    return m_elements[&p];
}

void ProviderContainer::ensureFresh(state_detail::ElementBase &e)
{
    if (e.building)
        qFatal("state: %s watches itself", qPrintable(e.provider->toString()));
    // A dirty element that is read before flush() reaches it is rebuilt here; flush() then finds
    // it no longer dirty and skips it.
    if (e.dirty && !e.disposed)
        e.rebuild();
}

void ProviderContainer::markDirty(state_detail::ElementBase &e)
{
    if (e.disposed || m_destroying)
        return;
    e.dirty = true;
    // One queue entry per element, however many of its sources change.
    if (!e.scheduled) {
        e.scheduled = true;
        m_pending.push_back(&e);
    }
}

void ProviderContainer::release(state_detail::ElementBase &e)
{
    if (m_destroying || e.disposed || e.building)
        return;
    if (e.provider->lifetime() == Lifetime::whileWatched && e.watcherCount() == 0)
        dispose(e);
}

// Disposal runs up the chain: if C watches B and B watches A, none of them lasting, losing C's
// only listener disposes C, then B, then A.
void ProviderContainer::dispose(state_detail::ElementBase &e)
{
    Batch batch(*this);
    e.disposed = true;
    ++e.generation;
    auto disposers = std::exchange(e.disposers, {});
    for (auto &f : disposers)
        f();
    auto deps = std::exchange(e.dependencies, {});
    e.dropValue();
    wakeParked(e);
    auto it = m_elements.find(e.provider);
    if (it != m_elements.end() && it->second.get() == &e) {
        // Callers further up the stack and the raw pointers in m_pending may still refer to the
        // element, so it lives on until the outermost batch ends.
        m_graveyard.push_back(std::move(it->second));
        m_elements.erase(it);
    }
    // Dropping the watches may leave the sources unwatched in turn.
    for (auto &d : deps)
        if (auto source = d.source.lock())
            source->removeWatch(d.watch.get());
}

std::vector<state_detail::Dependency> ProviderContainer::beginBuild(state_detail::ElementBase &e)
{
    // Cleared before the build, so that a change arriving during it marks the element again and
    // leads to another rebuild.
    e.dirty = false;
    e.building = true;
    ++e.generation;
    wakeParked(e);
    auto disposers = std::exchange(e.disposers, {});
    for (auto &f : disposers)
        f();
    // Each watch raises the depth to at least its source's plus one: sources at depths 0 and 2
    // give 3.
    e.depth = 0;
    return std::exchange(e.dependencies, {});
}

// If the old build watched A and B and the new one only A, A goes from two watches back to one,
// while B loses its last from here and may be disposed.
void ProviderContainer::endBuild(state_detail::ElementBase &, std::vector<state_detail::Dependency> old)
{
    // The new build's watches are in place, so a source watched before and
    // after never sees its watcher count touch zero.
    for (auto &d : old)
        if (auto source = d.source.lock())
            source->removeWatch(d.watch.get());
}

void ProviderContainer::wakeParked(state_detail::ElementBase &e)
{
    // Handles are only queued, since the callers are still halfway through changing the element.
    // Emptying the list ensures that none is resumed twice.
    for (auto h : std::exchange(e.parked, {}))
        m_toWake.push_back(h);
}

void ProviderContainer::flush()
{
    while (!m_pending.empty()) {
        // Shallowest first: by the time a provider rebuilds, everything it
        // watches has settled, so it rebuilds once per change.
        auto it = std::min_element(m_pending.begin(), m_pending.end(),
                                   [](const auto *a, const auto *b) { return a->depth < b->depth; });
        state_detail::ElementBase *e = *it;
        m_pending.erase(it);
        // Reset before the rebuild, so a change made during it can queue the element again.
        e->scheduled = false;
        if (e->disposed || !e->dirty)
            continue;
        auto keep = e->shared_from_this();
        e->rebuild();
    }
}

void ProviderContainer::endBatch()
{
    // The depth stays at 1 while the work runs, so batches opened by rebuilds or coroutines are
    // nested and leave their changes to this loop rather than flushing recursively.
    if (m_batchDepth == 1 && !m_destroying) {
        while (!m_pending.empty() || !m_toWake.empty()) {
            flush();
            // Taken out before resuming, as a resumed coroutine may lead to more wake-ups; the
            // next round handles those.
            auto wake = std::exchange(m_toWake, {});
            for (auto h : wake)
                h.resume();
        }
        // Only now is m_pending empty, with no raw pointer left to a disposed element.
        m_graveyard.clear();
    }
    --m_batchDepth;
}

} // namespace bw
