#pragma once

#include "models/values/record.h"

namespace bw {

// Projections of a record onto a few of its values, for selective watches:
// the watcher is told only when the tuple changes under deep equality. The
// type arguments are part of the kind, for equality, hashing and the text form.

template <class A, class B>
struct VM2
{
    A a{};
    B b{};
    BOOST_DESCRIBE_CLASS(VM2, (), (a, b), (), ())
};

template <class A, class B, class C>
struct VM3
{
    A a{};
    B b{};
    C c{};
    BOOST_DESCRIBE_CLASS(VM3, (), (a, b, c), (), ())
};

template <class A, class B, class C, class D, class E>
struct VM5
{
    A a{};
    B b{};
    C c{};
    D d{};
    E e{};
    BOOST_DESCRIBE_CLASS(VM5, (), (a, b, c, d, e), (), ())
};

template <class A, class B>
bool operator==(const VM2<A, B> &x, const VM2<A, B> &y)
{
    return recordEquals(x, y);
}
template <class A, class B, class C>
bool operator==(const VM3<A, B, C> &x, const VM3<A, B, C> &y)
{
    return recordEquals(x, y);
}
template <class A, class B, class C, class D, class E>
bool operator==(const VM5<A, B, C, D, E> &x, const VM5<A, B, C, D, E> &y)
{
    return recordEquals(x, y);
}

template <class A, class B>
struct RecordName<VM2<A, B>>
{
    static QString text() { return genericName<A, B>("VM2"); }
};
template <class A, class B, class C>
struct RecordName<VM3<A, B, C>>
{
    static QString text() { return genericName<A, B, C>("VM3"); }
};
template <class A, class B, class C, class D, class E>
struct RecordName<VM5<A, B, C, D, E>>
{
    static QString text() { return genericName<A, B, C, D, E>("VM5"); }
};

} // namespace bw
