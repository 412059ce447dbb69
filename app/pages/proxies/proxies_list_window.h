#pragma once

// The one-list view's items near its viewport, as a list model: the view
// tells it the span of content it wants made, and only the headers and rows
// in that span are rows here. Scrolling inserts and removes the items at the
// edges only, so what the view makes follows what is on screen, whatever
// the size of the unfolded groups.

#include "pages/proxies/proxies_list.h"

#include <QAbstractListModel>
#include <QStringList>

#include <vector>

namespace bw {

class ProxiesListWindowModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        OffsetRole,
        ItemHeightRole,
        GroupIndexRole,
        GroupNameRole,
        NamesRole,
    };

    explicit ProxiesListWindowModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The items of a new layout; groupNames by the items' group index. The
    // rows are made again for the window as it stands.
    void setLayout(const ProxiesListLayout &layout, const QStringList &groupNames);

    // The span of the list (from its first item's top) whose headers and
    // rows are wanted: every one whose bottom is at or below top and whose
    // top is at or above bottom. An empty span (bottom < top) wants none.
    Q_INVOKABLE void setWindow(double top, double bottom);

private:
    // The headers and rows of the layout, spacers left out, in order.
    struct Entry
    {
        qsizetype item;
        double offset;
        double bottom;
    };
    std::pair<qsizetype, qsizetype> rangeFor(double top, double bottom) const;
    void moveTo(qsizetype first, qsizetype last);

    ProxiesListLayout m_layout;
    QStringList m_groupNames;
    std::vector<Entry> m_entries;
    double m_top = 0;
    double m_bottom = -1;
    // The rows are the entries [m_first, m_last).
    qsizetype m_first = 0;
    qsizetype m_last = 0;
};

} // namespace bw
