#pragma once

#include <QList>
#include <QtGlobal>

#include <atomic>
#include <memory>

namespace bw {

// A list state with a maximum length (0: unbounded) that drops its oldest
// entries beyond it. Copies of a BoundedList are the same wrapper around the
// same list object: an append through any copy is seen by all of them.
//
// Equality is identity of the wrapper, so a provider holding one announces a
// change only when a new wrapper is stored. append() grows the list in place
// and announces nothing; appended() and cleared() hand out a new wrapper around
// the same list object, which the caller stores so that watchers are told.
template <class T>
class BoundedList
{
public:
    explicit BoundedList(int maximum = 0, QList<T> initial = {})
        : m_items(std::make_shared<QList<T>>(std::move(initial))), m_maximum(maximum), m_wrapper(nextWrapperId())
    {
        trim();
    }

    int maximum() const { return m_maximum; }
    qsizetype size() const { return m_items->size(); }
    bool isEmpty() const { return m_items->isEmpty(); }
    const T &at(qsizetype i) const { return m_items->at(i); }
    const T &first() const { return m_items->first(); }
    const T &last() const { return m_items->last(); }
    // The shared list as it is now; later appends do not change this copy.
    QList<T> items() const { return *m_items; }
    typename QList<T>::const_iterator begin() const { return m_items->cbegin(); }
    typename QList<T>::const_iterator end() const { return m_items->cend(); }

    // In place: every copy sees the item; nobody is told.
    void append(T item)
    {
        m_items->append(std::move(item));
        trim();
    }
    // Appends in place and returns a new wrapper around the same list, for
    // storing as a provider's new value.
    [[nodiscard]] BoundedList appended(T item) const
    {
        BoundedList next = rewrapped();
        next.append(std::move(item));
        return next;
    }
    // Empties the shared list and returns a new wrapper around it.
    [[nodiscard]] BoundedList cleared() const
    {
        m_items->clear();
        return rewrapped();
    }
    [[nodiscard]] BoundedList rewrapped() const
    {
        BoundedList next = *this;
        next.m_wrapper = nextWrapperId();
        return next;
    }

    bool sharesListWith(const BoundedList &other) const { return m_items == other.m_items; }
    bool operator==(const BoundedList &other) const { return m_wrapper == other.m_wrapper; }

private:
    static quint64 nextWrapperId()
    {
        static std::atomic<quint64> next{1};
        return next++;
    }
    void trim()
    {
        if (m_maximum > 0 && m_items->size() > m_maximum)
            m_items->remove(0, m_items->size() - m_maximum);
    }

    std::shared_ptr<QList<T>> m_items;
    int m_maximum = 0;
    quint64 m_wrapper = 0;
};

} // namespace bw
