#pragma once

#include <QList>

#include <functional>
#include <utility>

namespace bw {

// A value that others follow: listeners hear every change, in the order they
// were added. For the UI loop only.
template <typename T>
class ValueNotifier final
{
public:
    explicit ValueNotifier(T initial = T{}) : m_value(std::move(initial)) {}

    const T &value() const { return m_value; }
    void set(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        const auto listeners = m_listeners;
        for (const auto &entry : listeners)
            entry.second(m_value);
    }
    int listen(std::function<void(const T &)> listener)
    {
        m_listeners.append({m_nextId, std::move(listener)});
        return m_nextId++;
    }
    void unlisten(int id)
    {
        m_listeners.removeIf([id](const auto &entry) { return entry.first == id; });
    }

private:
    T m_value;
    int m_nextId = 0;
    QList<std::pair<int, std::function<void(const T &)>>> m_listeners;
};

} // namespace bw
