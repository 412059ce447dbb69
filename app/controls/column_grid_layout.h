#pragma once

// The masonry grid as a Qt Quick item: it places its children in equal
// columns by findPlacement and takes the filled height as its own.

#include <QQuickItem>

namespace bw {

// A child of the grid that covers `span` columns (0: one).
class ColumnGridTile : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int span READ span WRITE setSpan NOTIFY spanChanged)

public:
    using QQuickItem::QQuickItem;
    int span() const { return m_span; }
    void setSpan(int span);

signals:
    void spanChanged();

private:
    int m_span = 0;
};

class ColumnGridLayout : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int crossAxisCount READ crossAxisCount WRITE setCrossAxisCount NOTIFY layoutChanged)
    Q_PROPERTY(double mainAxisSpacing READ mainAxisSpacing WRITE setMainAxisSpacing NOTIFY layoutChanged)
    Q_PROPERTY(double crossAxisSpacing READ crossAxisSpacing WRITE setCrossAxisSpacing NOTIFY layoutChanged)

public:
    explicit ColumnGridLayout(QQuickItem *parent = nullptr);

    int crossAxisCount() const { return m_count; }
    void setCrossAxisCount(int count);
    double mainAxisSpacing() const { return m_main; }
    void setMainAxisSpacing(double spacing);
    double crossAxisSpacing() const { return m_cross; }
    void setCrossAxisSpacing(double spacing);

    // Lays out now rather than before the next frame.
    Q_INVOKABLE void layoutNow() { updatePolish(); }

signals:
    void layoutChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &next, const QRectF &old) override;
    void updatePolish() override;

private:
    void relayout() { polish(); }

    int m_count = 1;
    double m_main = 0;
    double m_cross = 0;
};

} // namespace bw
