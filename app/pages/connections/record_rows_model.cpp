#include "pages/connections/record_rows_model.h"

#include <QHash>
#include <QSet>

namespace bw {

namespace {

bool distinctKeys(const QList<RecordRow> &rows)
{
    QSet<QString> seen;
    for (const RecordRow &row : rows) {
        if (row.key.isEmpty() || seen.contains(row.key))
            return false;
        seen.insert(row.key);
    }
    return true;
}

} // namespace

RecordRowsModel::RecordRowsModel(QStringList roles, QObject *parent) : QAbstractListModel(parent), m_roles(std::move(roles))
{
}

int RecordRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordRowsModel::data(const QModelIndex &index, int role) const
{
    const int at = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= m_rows.size() || at < 0 || at >= m_roles.size())
        return {};
    return m_rows.at(index.row()).fields.value(m_roles.at(at));
}

QHash<int, QByteArray> RecordRowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i).toUtf8());
    return names;
}

QVariantMap RecordRowsModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).fields : QVariantMap();
}

void RecordRowsModel::changeAt(int row, const RecordRow &value)
{
    if (m_rows.at(row) == value)
        return;
    m_rows[row] = value;
    emit dataChanged(index(row), index(row));
}

bool RecordRowsModel::applyKeyed(const QList<RecordRow> &next)
{
    // From or to nothing a reset is one step, not one per row.
    if (m_rows.isEmpty() || next.isEmpty() || !distinctKeys(m_rows) || !distinctKeys(next))
        return false;
    QHash<QString, int> wanted;
    for (int i = 0; i < next.size(); ++i)
        wanted.insert(next.at(i).key, i);
    // The rows both lists hold must keep their order; a reordering resets.
    int last = -1;
    for (const RecordRow &row : m_rows) {
        const auto it = wanted.constFind(row.key);
        if (it == wanted.cend())
            continue;
        if (*it < last)
            return false;
        last = *it;
    }
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (wanted.contains(m_rows.at(i).key)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, first, i);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    for (int j = 0; j < next.size(); ++j) {
        if (j < m_rows.size() && m_rows.at(j).key == next.at(j).key) {
            changeAt(j, next.at(j));
            continue;
        }
        beginInsertRows({}, j, j);
        m_rows.insert(j, next.at(j));
        endInsertRows();
    }
    return true;
}

bool RecordRowsModel::applyShifted(const QList<RecordRow> &next)
{
    // The first kept row: where next's first row stands in the current list.
    if (m_rows.isEmpty() || next.isEmpty())
        return false;
    const qsizetype dropped = m_rows.indexOf(next.first());
    if (dropped < 0)
        return false;
    const qsizetype kept = m_rows.size() - dropped;
    if (kept > next.size())
        return false;
    for (qsizetype i = 0; i < kept; ++i)
        if (!(m_rows.at(dropped + i) == next.at(i)))
            return false;
    if (dropped > 0) {
        beginRemoveRows({}, 0, int(dropped) - 1);
        m_rows.remove(0, dropped);
        endRemoveRows();
    }
    if (next.size() > kept) {
        beginInsertRows({}, int(kept), int(next.size()) - 1);
        m_rows.append(next.mid(kept));
        endInsertRows();
    }
    return true;
}

void RecordRowsModel::setRows(QList<RecordRow> next)
{
    const qsizetype before = m_rows.size();
    if (next == m_rows) {
        m_lastChange = LastChange::none;
        return;
    }
    if (applyKeyed(next)) {
        m_lastChange = LastChange::keyed;
    } else if (applyShifted(next)) {
        m_lastChange = LastChange::shifted;
    } else {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        m_lastChange = LastChange::reset;
    }
    if (m_rows.size() != before)
        emit countChanged();
}

} // namespace bw
