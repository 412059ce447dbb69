/*
 * Keeps the view state of a tracker list and derives the visible rows from it. Every setter copies
 * the state, changes one field and passes the copy to replace(), which is the single place where
 * the state is stored, the rows are rebuilt and the signals go out. The row model then works out
 * the smallest change it can tell the views. Lookups by id go to the stored records, not to the
 * filtered rows.
 */
#include "pages/connections/tracker_list_view_model.h"

#include "pages/connections/connection_texts.h"
#include "rules/connection_row_texts.h"

namespace bw {

namespace {

// The connection id becomes the row key, so RecordRowsModel can match rows between samples by key
// as long as the ids are distinct and not empty.
RecordRow trackerRow(const TrackerInfo &info)
{
    // The row works its texts out of the record itself (the tile's
    // ConnectionRowText), so they read the same in every list.
    QVariantMap fields;
    // The field names must match rowRoles(): the model looks a role's value up by its name, and a
    // name without a field reads as an invalid QVariant.
    fields.insert(QStringLiteral("id"), info.id);
    fields.insert(QStringLiteral("title"), connectionTargetText(info));
    fields.insert(QStringLiteral("tracker"), QVariant::fromValue(info));
    fields.insert(QStringLiteral("chains"), QStringList(info.chains));
    fields.insert(QStringLiteral("process"), info.metadata.process);
    return RecordRow{info.id, fields};
}

} // namespace

QStringList TrackerListViewModel::rowRoles()
{
    return {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("tracker"), QStringLiteral("chains"),
            QStringLiteral("process")};
}

TrackerListViewModel::TrackerListViewModel(QObject *parent) : QObject(parent) {}

TrackerListViewModel::~TrackerListViewModel() = default;

void TrackerListViewModel::replace(TrackerInfosState next)
{
    if (next == m_state)
        return;
    // Only these three fields feed the rows. A change of autoScrollToEnd alone skips the filtering
    // and just emits stateChanged.
    const bool listChanged = next.trackerInfos != m_state.trackerInfos || next.query != m_state.query ||
                             next.keywords != m_state.keywords;
    m_state = std::move(next);
    if (listChanged) {
        // Read before setRows(), which replaces the rows that empty() counts.
        const bool wasEmpty = empty();
        QList<RecordRow> rows;
        for (const TrackerInfo &info : filterTrackerInfos(m_state))
            rows.append(trackerRow(info));
        m_rows.setRows(std::move(rows));
        // The inputs can change while the visible rows do not, for example when a longer query
        // still matches the same rows; the revision then stays put.
        if (wasEmpty != empty() || m_rows.lastChange() != RecordRowsModel::LastChange::none) {
            ++m_revision;
            emit visibleChanged();
        }
    }
    emit stateChanged();
}

void TrackerListViewModel::setQuery(const QString &query)
{
    TrackerInfosState next = m_state;
    next.query = query;
    replace(std::move(next));
}

void TrackerListViewModel::setKeywords(const QStringList &keywords)
{
    TrackerInfosState next = m_state;
    next.keywords = keywords;
    replace(std::move(next));
}

void TrackerListViewModel::setAutoScrollToEnd(bool follow)
{
    TrackerInfosState next = m_state;
    next.autoScrollToEnd = follow;
    replace(std::move(next));
}

void TrackerListViewModel::setTrackerInfos(QList<TrackerInfo> infos)
{
    TrackerInfosState next = m_state;
    next.trackerInfos = std::move(infos);
    replace(std::move(next));
}

// Searches the unfiltered list, so a connection hidden by the query is still found. The pointer
// goes into m_state and must not be kept past the next replace().
const TrackerInfo *TrackerListViewModel::find(const QString &id) const
{
    for (const TrackerInfo &info : m_state.trackerInfos)
        if (info.id == id)
            return &info;
    return nullptr;
}

QVariantList TrackerListViewModel::detailRows(const QString &id, bool showTraffic) const
{
    const TrackerInfo *info = find(id);
    return info ? detailRowsForView(*info, showTraffic) : QVariantList();
}

QVariantList detailRowsForView(const TrackerInfo &info, bool showTraffic)
{
    QVariantList out;
    for (const ConnectionDetailRow &row : connectionDetailRows(info, showTraffic)) {
        QVariantMap map;
        map.insert(QStringLiteral("key"), row.key);
        map.insert(QStringLiteral("value"), row.value);
        // An absent amount or speed becomes an invalid QVariant, which QML reads as undefined, so
        // it stays distinct from a real zero.
        map.insert(QStringLiteral("amount"), row.amount ? QVariant(*row.amount) : QVariant());
        map.insert(QStringLiteral("speed"), row.speed ? QVariant(*row.speed) : QVariant());
        map.insert(QStringLiteral("chips"), QStringList(row.chips));
        map.insert(QStringLiteral("traffic"), row.amount.has_value());
        out.append(map);
    }
    return out;
}

} // namespace bw
