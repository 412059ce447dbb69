/*
 * Turns changes to the grid's settings, children or width into polish requests, so several changes
 * before a frame cost one layout pass. That pass gathers the visible children, lets
 * layoutColumnGrid size them one by one, then moves them to the returned frames. The filled height
 * becomes the implicit height.
 */
#include "controls/column_grid_layout.h"

#include "controls/column_grid.h"

namespace bw {

void ColumnGridTile::setSpan(int span)
{
    if (span == m_span)
        return;
    m_span = span;
    emit spanChanged();
}

ColumnGridLayout::ColumnGridLayout(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

void ColumnGridLayout::setCrossAxisCount(int count)
{
    // Clamped before the comparison, so a count of 0 on a one-column grid emits nothing.
    count = count < 1 ? 1 : count;
    if (count == m_count)
        return;
    m_count = count;
    emit layoutChanged();
    relayout();
}

void ColumnGridLayout::setMainAxisSpacing(double spacing)
{
    if (spacing == m_main)
        return;
    m_main = spacing;
    emit layoutChanged();
    relayout();
}

void ColumnGridLayout::setCrossAxisSpacing(double spacing)
{
    if (spacing == m_cross)
        return;
    m_cross = spacing;
    emit layoutChanged();
    relayout();
}

void ColumnGridLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        QQuickItem *child = data.item;
        // The implicit height is watched rather than the height, because the pass sets the height
        // itself.
        connect(child, &QQuickItem::implicitHeightChanged, this, &ColumnGridLayout::relayout);
        connect(child, &QQuickItem::visibleChanged, this, &ColumnGridLayout::relayout);
        if (auto *tile = qobject_cast<ColumnGridTile *>(child))
            connect(tile, &ColumnGridTile::spanChanged, this, &ColumnGridLayout::relayout);
        relayout();
    } else if (change == ItemChildRemovedChange) {
        // A removed child may live on under another parent and must no longer trigger this grid.
        disconnect(data.item, nullptr, this, nullptr);
        relayout();
    }
    QQuickItem::itemChange(change, data);
}

void ColumnGridLayout::geometryChange(const QRectF &next, const QRectF &old)
{
    QQuickItem::geometryChange(next, old);
    // The pass can change the height through the implicit height; reacting to width alone avoids a
    // loop.
    if (next.width() != old.width())
        relayout();
}

void ColumnGridLayout::updatePolish()
{
    QList<QQuickItem *> children;
    QList<std::optional<int>> spans;
    for (QQuickItem *child : childItems()) {
        if (!child->isVisible())
            continue;
        children.append(child);
        const auto *tile = qobject_cast<ColumnGridTile *>(child);
        spans.append(tile && tile->span() > 0 ? std::optional<int>(tile->span()) : std::nullopt);
    }
    const GridLayoutResult result =
        layoutColumnGrid(width(), m_count, m_main, m_cross, spans, [&](qsizetype i, double w) {
            QQuickItem *child = children[i];
            // Width goes first: the implicit height of wrapping text depends on it.
            child->setWidth(w);
            const double h = child->implicitHeight() > 0 ? child->implicitHeight() : child->height();
            child->setHeight(h);
            return h;
        });
    for (qsizetype i = 0; i < children.size(); ++i)
        children[i]->setPosition(QPointF(result.frames[i].x, result.frames[i].y));
    // With no children the result is minus one spacing, so it is raised to 0.
    setImplicitHeight(result.height > 0 ? result.height : 0);
}

} // namespace bw
