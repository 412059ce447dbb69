#pragma once

#include "models/values/record_json.h"

#include <initializer_list>
#include <utility>

namespace bw {

// A map that iterates in insertion order, for record fields whose order is
// seen (printed, written to a document) while equality and hashing ignore it,
// like any other map: two maps with the same entries are equal whatever order
// they were filled in. Replacing the value of a key keeps its place.
template <class K, class V>
class OrderedMap
{
    using Entries = QList<std::pair<K, V>>;

public:
    using key_type = K;
    using mapped_type = V;

    class const_iterator
    {
    public:
        using value_type = std::pair<K, V>;
        using difference_type = qsizetype;
        using iterator_category = std::forward_iterator_tag;
        using pointer = const value_type *;
        using reference = const value_type &;

        const_iterator() = default;
        explicit const_iterator(typename Entries::const_iterator it) : m_it(it) {}
        const K &key() const { return m_it->first; }
        const V &value() const { return m_it->second; }
        reference operator*() const { return *m_it; }
        pointer operator->() const { return &*m_it; }
        const_iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++m_it;
            return old;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_it == b.m_it; }

    private:
        typename Entries::const_iterator m_it;
    };

    OrderedMap() = default;
    OrderedMap(std::initializer_list<std::pair<K, V>> entries)
    {
        for (const auto &e : entries)
            insert(e.first, e.second);
    }

    // The entries as given, in their order; no key may be given twice. The
    // index is made at its full size at once, so it never grows.
    static OrderedMap fromDistinct(QList<std::pair<K, V>> entries)
    {
        OrderedMap map;
        map.m_index.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i)
            map.m_index.emplace(entries.at(i).first, i);
        map.m_entries = std::move(entries);
        return map;
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const K &key) const { return m_index.contains(key); }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }
    void reserve(qsizetype n)
    {
        m_entries.reserve(n);
        m_index.reserve(n);
    }

    V value(const K &key, const V &fallback = V{}) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? fallback : m_entries.at(*it).second;
    }

    // Adds the key at the end, or replaces its value where it stands.
    void insert(const K &key, V value)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend()) {
            m_entries[*it].second = std::move(value);
            return;
        }
        m_index.insert(key, m_entries.size());
        // Spelled out: a braced pair is ambiguous when V converts to anything (Json).
        m_entries.append(std::pair<K, V>(key, std::move(value)));
    }

    bool remove(const K &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return false;
        const qsizetype at = *it;
        m_entries.removeAt(at);
        m_index.erase(it);
        for (auto i = m_index.begin(); i != m_index.end(); ++i)
            if (*i > at)
                --*i;
        return true;
    }

    QList<K> keys() const
    {
        QList<K> out;
        out.reserve(m_entries.size());
        for (const auto &e : m_entries)
            out.append(e.first);
        return out;
    }

    const_iterator cbegin() const { return const_iterator(m_entries.cbegin()); }
    const_iterator cend() const { return const_iterator(m_entries.cend()); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator constFind(const K &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? cend() : const_iterator(m_entries.cbegin() + *it);
    }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b)
    {
        if (a.size() != b.size())
            return false;
        for (const auto &e : a.m_entries) {
            const auto it = b.m_index.constFind(e.first);
            if (it == b.m_index.cend() || !(b.m_entries.at(*it).second == e.second))
                return false;
        }
        return true;
    }

private:
    Entries m_entries;
    QHash<K, qsizetype> m_index;
};

template <class K, class V>
struct TypeWord<OrderedMap<K, V>>
{
    static QString text() { return genericName<K, V>("Map"); }
};

template <class K, class V>
struct TextForm<OrderedMap<K, V>>
{
    static void append(QString &out, const OrderedMap<K, V> &v) { detail::appendMap(out, v); }
};

template <class K, class V>
struct Hasher<OrderedMap<K, V>>
{
    static std::size_t hash(const OrderedMap<K, V> &v) { return detail::hashMap(v); }
};

template <class K, class V>
struct JsonCodec<OrderedMap<K, V>>
{
    static bool read(const Json &j, OrderedMap<K, V> &out, JsonError &err)
    {
        return detail::readObject<OrderedMap<K, V>, K, V>(j, out, err);
    }
    static Json write(const OrderedMap<K, V> &v) { return detail::writeObject(v); }
};

} // namespace bw
