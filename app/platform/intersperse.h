#pragma once

#include <QList>

#include <utility>

namespace bw {

// The items with the separator between each two of them: the first item,
// then separator and item for every further one; nothing for no items.
template <class T>
QList<T> intersperseItems(const QList<T> &items, const T &separator)
{
    QList<T> out;
    if (items.isEmpty())
        return out;
    out.reserve(items.size() * 2 - 1);
    out.append(items.first());
    for (qsizetype i = 1; i < items.size(); ++i) {
        out.append(separator);
        out.append(items.at(i));
    }
    return out;
}

} // namespace bw
