#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>

namespace bw {

// Decides whether a provider's new value counts as a change its watchers hear
// about: they are told only when this says "not equal".
template <class T>
using Equality = std::function<bool(const T &, const T &)>;

namespace state_detail {

template <class T>
struct IsSharedCollection : std::false_type
{
};
template <class T>
struct IsSharedCollection<QList<T>> : std::true_type
{
};
template <class K, class V>
struct IsSharedCollection<QHash<K, V>> : std::true_type
{
};
template <class K, class V>
struct IsSharedCollection<QMap<K, V>> : std::true_type
{
};
template <class T>
struct IsSharedCollection<QSet<T>> : std::true_type
{
};

template <class T>
struct IsOptional : std::false_type
{
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

// Qt collections share their data on copy, so "the same list" is "the same
// shared data".
template <class T>
bool sameCollection(const QList<T> &a, const QList<T> &b)
{
    return a.isSharedWith(b);
}
template <class K, class V>
bool sameCollection(const QHash<K, V> &a, const QHash<K, V> &b)
{
    return a.isSharedWith(b);
}
template <class K, class V>
bool sameCollection(const QMap<K, V> &a, const QMap<K, V> &b)
{
    return a.isSharedWith(b);
}
template <class T>
bool sameCollection(const QSet<T> &a, const QSet<T> &b)
{
    // QSet hides its hash; iterators of the same shared data compare equal.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return a.constBegin() == b.constBegin();
}

} // namespace state_detail

// The default rule: collections by identity (a newly stored list is a change
// even when its elements are equal), everything else by value. A real number
// that is not a number is unequal to itself, so storing NaN always notifies.
template <class T>
bool identityOrValueEqual(const T &a, const T &b)
{
    if constexpr (state_detail::IsSharedCollection<T>::value) {
        return state_detail::sameCollection(a, b);
    } else if constexpr (state_detail::IsOptional<T>::value) {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || identityOrValueEqual(*a, *b);
    } else if constexpr (std::equality_comparable<T>) {
        return a == b;
    } else {
        return false; // nothing to compare by: every store is a change
    }
}

template <class T>
Equality<T> defaultEquality()
{
    return [](const T &a, const T &b) { return identityOrValueEqual(a, b); };
}

// Element by element (operator== throughout): storing an equal copy of a list
// tells nobody.
template <class T>
Equality<T> deepEquality()
{
    return [](const T &a, const T &b) { return a == b; };
}

} // namespace bw
