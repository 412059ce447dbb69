/*
 * Holds one group's members behind a flat list model whose rows offer only a name. setMembers
 * swaps the stored list whole, and the row reads then go straight into it by index. It is filled
 * by the owning groups model, first on creation and again when the shown groups change.
 */
#include "pages/proxies/proxy_group_members.h"

#include <algorithm>

namespace bw {

ProxyGroupMembersModel::ProxyGroupMembersModel(QObject *parent) : QAbstractListModel(parent) {}

int ProxyGroupMembersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_members.size());
}

QVariant ProxyGroupMembersModel::data(const QModelIndex &index, int role) const
{
    if (role != NameRole || !index.isValid() || index.row() >= m_members.size())
        return QVariant();
    return m_members.at(index.row()).name;
}

QHash<int, QByteArray> ProxyGroupMembersModel::roleNames() const { return {{NameRole, QByteArrayLiteral("name")}}; }

QStringList ProxyGroupMembersModel::names() const
{
    QStringList out;
    out.reserve(m_members.size());
    for (const Proxy &p : m_members)
        out.append(p.name);
    return out;
}

void ProxyGroupMembersModel::setMembers(const QList<Proxy> &members)
{
    // The same shared list (the groups handed on unchanged) is equal at once.
    const bool same = members.size() == m_members.size() &&
                      (members.constData() == m_members.constData() ||
                       std::equal(members.begin(), members.end(), m_members.begin(),
                                  [](const Proxy &a, const Proxy &b) { return a.name == b.name; }));
    if (same) {
        // Taken even with no reset: other fields may differ, and holding the new list lets a later
        // call with the same shared data succeed on the pointer test.
        m_members = members;
        return;
    }
    // Compared before the assignment, after which the sizes would agree.
    const bool countMoves = members.size() != m_members.size();
    beginResetModel();
    m_members = members;
    endResetModel();
    if (countMoves)
        emit countChanged();
}

} // namespace bw
