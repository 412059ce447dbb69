#include "pages/proxies/proxies_list_window.h"

#include <algorithm>

namespace bw {

ProxiesListWindowModel::ProxiesListWindowModel(QObject *parent) : QAbstractListModel(parent) {}

int ProxiesListWindowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_last - m_first);
}

QVariant ProxiesListWindowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_last - m_first)
        return QVariant();
    const Entry &entry = m_entries.at(std::size_t(m_first + index.row()));
    const ProxiesListItem &item = m_layout.items.at(entry.item);
    switch (role) {
    case KindRole:
        return item.kind == ProxiesListItem::Kind::header ? QStringLiteral("header") : QStringLiteral("row");
    case OffsetRole:
        return entry.offset;
    case ItemHeightRole:
        return item.height;
    case GroupIndexRole:
        return item.groupIndex;
    case GroupNameRole:
        return m_groupNames.value(item.groupIndex);
    case NamesRole: {
        QStringList names;
        names.reserve(item.proxies.size());
        for (const Proxy &p : item.proxies)
            names.append(p.name);
        return names;
    }
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ProxiesListWindowModel::roleNames() const
{
    return {{KindRole, QByteArrayLiteral("kind")},           {OffsetRole, QByteArrayLiteral("offset")},
            {ItemHeightRole, QByteArrayLiteral("itemHeight")}, {GroupIndexRole, QByteArrayLiteral("groupIndex")},
            {GroupNameRole, QByteArrayLiteral("groupName")},   {NamesRole, QByteArrayLiteral("names")}};
}

void ProxiesListWindowModel::setLayout(const ProxiesListLayout &layout, const QStringList &groupNames)
{
    beginResetModel();
    m_layout = layout;
    m_groupNames = groupNames;
    m_entries.clear();
    double offset = 0;
    for (qsizetype i = 0; i < m_layout.items.size(); ++i) {
        const ProxiesListItem &item = m_layout.items.at(i);
        if (item.kind != ProxiesListItem::Kind::spacer)
            m_entries.push_back({i, offset, offset + item.height});
        offset += item.height;
    }
    std::tie(m_first, m_last) = rangeFor(m_top, m_bottom);
    endResetModel();
}

std::pair<qsizetype, qsizetype> ProxiesListWindowModel::rangeFor(double top, double bottom) const
{
    if (bottom < top)
        return {0, 0};
    // Both the tops and the bottoms rise with the index.
    const auto first = std::lower_bound(m_entries.begin(), m_entries.end(), top,
                                        [](const Entry &e, double y) { return e.bottom < y; });
    const auto last = std::upper_bound(first, m_entries.end(), bottom,
                                       [](double y, const Entry &e) { return y < e.offset; });
    return {first - m_entries.begin(), last - m_entries.begin()};
}

void ProxiesListWindowModel::setWindow(double top, double bottom)
{
    m_top = top;
    m_bottom = bottom;
    const auto [first, last] = rangeFor(top, bottom);
    moveTo(first, last);
}

void ProxiesListWindowModel::moveTo(qsizetype first, qsizetype last)
{
    if (first == m_first && last == m_last)
        return;
    if (first >= last || first >= m_last || last <= m_first) {
        // No item stays: the old ones go, then the new ones come.
        if (m_last > m_first) {
            beginRemoveRows({}, 0, int(m_last - m_first) - 1);
            m_first = m_last = first;
            endRemoveRows();
        }
        m_first = m_last = first;
        if (last > first) {
            beginInsertRows({}, 0, int(last - first) - 1);
            m_last = last;
            endInsertRows();
        }
        return;
    }
    // The ranges overlap: only the edges move.
    if (first > m_first) {
        beginRemoveRows({}, 0, int(first - m_first) - 1);
        m_first = first;
        endRemoveRows();
    }
    if (last < m_last) {
        beginRemoveRows({}, int(last - m_first), int(m_last - m_first) - 1);
        m_last = last;
        endRemoveRows();
    }
    if (first < m_first) {
        beginInsertRows({}, 0, int(m_first - first) - 1);
        m_first = first;
        endInsertRows();
    }
    if (last > m_last) {
        beginInsertRows({}, int(m_last - m_first), int(last - m_first) - 1);
        m_last = last;
        endInsertRows();
    }
}

} // namespace bw
