#pragma once

// What the connections and requests pages share: the view state, replaced
// whole on every change, its visible rows under the search text and the
// keywords, and the rows of a connection's detail.

#include "models/records/tracker_info.h"
#include "pages/connections/record_rows_model.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace bw {

class TrackerListViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY visibleChanged)
    // Moves on with every change of the visible rows.
    Q_PROPERTY(int revision READ revision NOTIFY visibleChanged)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(QStringList keywords READ keywords NOTIFY stateChanged)
    Q_PROPERTY(bool autoScrollToEnd READ autoScrollToEnd NOTIFY stateChanged)

public:
    // The roles of each row: id, title, the subtitle's parts (time, process,
    // upload, download and the speeds, -1 when absent), chains and process.
    static QStringList rowRoles();

    explicit TrackerListViewModel(QObject *parent = nullptr);
    ~TrackerListViewModel() override;

    const TrackerInfosState &state() const { return m_state; }
    RecordRowsModel &rows() { return m_rows; }
    bool empty() const { return m_rows.rowCount() == 0; }
    int revision() const { return m_revision; }
    QString query() const { return m_state.query; }
    QStringList keywords() const { return m_state.keywords; }
    bool autoScrollToEnd() const { return m_state.autoScrollToEnd; }

    Q_INVOKABLE void setQuery(const QString &query);
    Q_INVOKABLE void setKeywords(const QStringList &keywords);
    Q_INVOKABLE void setAutoScrollToEnd(bool follow);
    // The detail of a shown connection; empty when it is no longer listed.
    Q_INVOKABLE QVariantList detailRows(const QString &id, bool showTraffic) const;

signals:
    void stateChanged();
    void visibleChanged();

protected:
    void setTrackerInfos(QList<TrackerInfo> infos);
    const TrackerInfo *find(const QString &id) const;

private:
    QObject *rowsObject() { return &m_rows; }
    void replace(TrackerInfosState next);

    TrackerInfosState m_state;
    int m_revision = 0;
    RecordRowsModel m_rows{rowRoles()};
};

// The detail rows as QML reads them: { key, value, amount, speed, chips }.
QVariantList detailRowsForView(const TrackerInfo &info, bool showTraffic);

} // namespace bw
