#pragma once

// One group's members for a grid of cards: the names read by index from the
// group's own list, so a view that makes cards for a screen of them reads a
// screen of names, whatever the size of the group.

#include "models/records/core_proxies.h"

#include <QAbstractListModel>
#include <QStringList>

namespace bw {

class ProxyGroupMembersModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1 };

    explicit ProxyGroupMembersModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_members.size()); }
    // Every name in order, for a batch over the whole group.
    Q_INVOKABLE QStringList names() const;

    // Takes the group's members. The views are reset only when the names
    // differ: a member's other fields (a nested group's selection) are not
    // shown here, and a reset would throw a grid back to its top.
    void setMembers(const QList<Proxy> &members);

signals:
    void countChanged();

private:
    QList<Proxy> m_members;
};

} // namespace bw
