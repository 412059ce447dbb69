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
    return parent.isValid() ? 0 : rowCountProperty();
}

int RecordRowsModel::rowCountProperty() const
{
    return m_merging ? m_mergeDone + int(m_rows.size()) - m_mergeFrom : int(m_rows.size());
}

QVariant RecordRowsModel::data(const QModelIndex &index, int role) const
{
    const int at = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= rowCountProperty() || at < 0 || at >= m_roles.size())
        return {};
    return rowAt(index.row()).fields.value(m_roles.at(at));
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
    return row >= 0 && row < rowCountProperty() ? rowAt(row).fields : QVariantMap();
}

bool RecordRowsModel::applyKeyed(QList<RecordRow> &next)
{
    // From or to nothing a reset is one step, not one per row.
    if (m_rows.isEmpty() || next.isEmpty() || (!m_keysKnownDistinct && !distinctKeys(m_rows)))
        return false;
    QHash<QString, int> wanted;
    wanted.reserve(next.size());
    for (int i = 0; i < next.size(); ++i) {
        if (next.at(i).key.isEmpty())
            return false;
        wanted.insert(next.at(i).key, i);
        if (wanted.size() != i + 1)
            return false; // a key given twice
    }
    // The rows both lists hold must keep their order; a reordering resets.
    QList<int> wantedAt(m_rows.size(), -1);
    int last = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        const auto it = wanted.constFind(m_rows.at(i).key);
        if (it == wanted.cend())
            continue;
        if (*it < last)
            return false;
        last = *it;
        wantedAt[i] = *it;
    }
    // Inserting or removing inside the list one step at a time moves its
    // whole tail each time, which made a poll of tens of thousands of rows
    // freeze the window. While the steps are told, the rows shown are next's
    // first `m_mergeDone` rows followed by the current rows from
    // `m_mergeFrom` on, so every step is one range and the rows never move.
    m_merging = &next;
    m_mergeDone = 0;
    m_mergeFrom = 0;
    const int oldSize = int(m_rows.size());
    const int nextSize = int(next.size());
    while (m_mergeFrom < oldSize || m_mergeDone < nextSize) {
        if (m_mergeFrom < oldSize && wantedAt[m_mergeFrom] < 0) {
            int end = m_mergeFrom;
            while (end < oldSize && wantedAt[end] < 0)
                ++end;
            beginRemoveRows({}, m_mergeDone, m_mergeDone + (end - m_mergeFrom) - 1);
            m_mergeFrom = end;
            endRemoveRows();
        } else if (m_mergeFrom < oldSize && wantedAt[m_mergeFrom] == m_mergeDone) {
            // Kept rows in a run; the changed ones told as ranges.
            int changedFrom = -1;
            while (m_mergeFrom < oldSize && wantedAt[m_mergeFrom] == m_mergeDone) {
                const bool changed = !(m_rows.at(m_mergeFrom) == next.at(m_mergeDone));
                const int row = m_mergeDone;
                ++m_mergeFrom;
                ++m_mergeDone;
                if (changed && changedFrom < 0)
                    changedFrom = row;
                if (!changed && changedFrom >= 0) {
                    emit dataChanged(index(changedFrom), index(row - 1));
                    changedFrom = -1;
                }
            }
            if (changedFrom >= 0)
                emit dataChanged(index(changedFrom), index(m_mergeDone - 1));
        } else {
            // next's rows up to the next kept one (or its end) are new.
            const int end = m_mergeFrom < oldSize ? wantedAt[m_mergeFrom] : nextSize;
            beginInsertRows({}, m_mergeDone, end - 1);
            m_mergeDone = end;
            endInsertRows();
        }
    }
    m_merging = nullptr;
    m_rows = std::move(next);
    return true;
}

const RecordRow &RecordRowsModel::rowAt(int row) const
{
    if (m_merging && row < m_mergeDone)
        return m_merging->at(row);
    return m_rows.at(m_merging ? row - m_mergeDone + m_mergeFrom : row);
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
        m_keysKnownDistinct = true;
    } else if (applyShifted(next)) {
        m_lastChange = LastChange::shifted;
        m_keysKnownDistinct = false;
    } else {
        m_keysKnownDistinct = false;
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        m_lastChange = LastChange::reset;
    }
    if (m_rows.size() != before)
        emit countChanged();
}

} // namespace bw
