#pragma once

// The logs page: the kept lines of logsProvider, refreshed at most once per
// 300 ms (an unchanged list is ignored), filtered by level keywords and a
// search text, newest drawn at the top, and exported whole on request.

#include "models/records/log.h"
#include "pages/connections/record_rows_model.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace bw {

class LogsViewModel final : public QObject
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
    static constexpr qint64 kThrottleMs = 300;

    explicit LogsViewModel(ProviderContainer &container, QObject *parent = nullptr);
    ~LogsViewModel() override;

    const LogsState &state() const { return m_state; }
    RecordRowsModel &rows() { return m_rows; }
    bool empty() const { return m_rows.rowCount() == 0; }
    int revision() const { return m_revision; }
    QString query() const { return m_state.query; }
    QStringList keywords() const { return m_state.keywords; }
    bool autoScrollToEnd() const { return m_state.autoScrollToEnd; }
    int refreshes() const { return m_refreshes; }

    Q_INVOKABLE void setQuery(const QString &query);
    Q_INVOKABLE void setKeywords(const QStringList &keywords);
    Q_INVOKABLE void setAutoScrollToEnd(bool follow);
    Q_INVOKABLE void exportLogs();

signals:
    void stateChanged();
    void visibleChanged();
    void exportFinished();

private:
    QObject *rowsObject() { return &m_rows; }
    void replace(LogsState next);
    void refresh();

    ProviderContainer &m_container;
    LogsState m_state;
    int m_revision = 0;
    RecordRowsModel m_rows;
    QList<Log> m_latest;
    Subscription m_subscription;
    std::unique_ptr<Timer> m_afterFrame;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_refreshes = 0;
};

} // namespace bw
