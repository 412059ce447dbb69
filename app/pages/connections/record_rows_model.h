#pragma once

// A list model of plain rows for the history and connection lists. A new
// list is applied as removals, insertions and changes where it can be, so
// the view keeps its rows and its scroll position while the list refreshes:
// by key when every row has a distinct one, else as a list that lost rows at
// its start and gained rows at its end; anything else resets.

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

namespace bw {

struct RecordRow
{
    // Empty when the rows have no identity of their own.
    QString key;
    QVariantMap fields;
    bool operator==(const RecordRow &) const = default;
};

class RecordRowsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCountProperty NOTIFY countChanged)

public:
    // Each role name reads the field of that name.
    explicit RecordRowsModel(QStringList roles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<RecordRow> next);
    const QList<RecordRow> &rows() const { return m_rows; }
    Q_INVOKABLE QVariantMap get(int row) const;

    // How the last setRows went, for tests of the view's steadiness.
    enum class LastChange { none, keyed, shifted, reset };
    LastChange lastChange() const { return m_lastChange; }

signals:
    void countChanged();

private:
    int rowCountProperty() const;
    const RecordRow &rowAt(int row) const;
    // Takes next when it returns true.
    bool applyKeyed(QList<RecordRow> &next);
    bool applyShifted(const QList<RecordRow> &next);

    QStringList m_roles;
    QList<RecordRow> m_rows;
    LastChange m_lastChange = LastChange::none;
    // The rows' keys are distinct and none is empty, as the last keyed
    // change found; else not known.
    bool m_keysKnownDistinct = false;
    // Set while a keyed change is being told to the views.
    const QList<RecordRow> *m_merging = nullptr;
    int m_mergeDone = 0;
    int m_mergeFrom = 0;
};

} // namespace bw
