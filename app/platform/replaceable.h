#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace bw {

// A process-wide instance that tests replace: a seam's installed object (not
// owned) or a hook. An empty value (nullptr, an empty function, an empty text)
// means the owner's default. Readers may be on any thread, so the value is
// read under a lock and handed out as a copy: a hook then runs outside it.
template <class T>
class Replaceable final
{
public:
    Replaceable() = default;
    Replaceable(const Replaceable &) = delete;
    Replaceable &operator=(const Replaceable &) = delete;

    T current() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // The installed object, or fallback when none is.
    template <class U = T>
        requires std::is_pointer_v<U>
    std::remove_pointer_t<U> &currentOr(std::remove_pointer_t<U> &fallback) const
    {
        const U installed = current();
        return installed ? *installed : fallback;
    }

    T exchange(T value)
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, std::move(value));
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

// The one slot of its kind in the process. Tag tells apart two slots that
// hold the same type. Never destroyed: code that runs while statics go (a
// timer reading the clock, say) still finds it.
template <class T, class Tag = T>
Replaceable<T> &processWideSlot()
{
    static auto *slot = new Replaceable<T>;
    return *slot;
}

// Installs a value for as long as it lives and then puts back whatever was
// there before, so overrides nest and a failing test cannot leak its fake
// into the next one.
template <class T>
class [[nodiscard]] ScopedOverride final
{
public:
    ScopedOverride(Replaceable<T> &slot, std::type_identity_t<T> value)
        : m_slot(slot), m_previous(slot.exchange(std::move(value)))
    {
    }
    ~ScopedOverride() { m_slot.exchange(std::move(m_previous)); }
    ScopedOverride(const ScopedOverride &) = delete;
    ScopedOverride &operator=(const ScopedOverride &) = delete;

private:
    Replaceable<T> &m_slot;
    T m_previous;
};

} // namespace bw
