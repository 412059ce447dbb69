/*
 * Keeps a filtered row model in step with the container's log list. New lines go from the
 * container's listener through a throttle and then a zero-delay timer before replace() takes them
 * into m_state, while the setters call replace() at once. After construction, replace() is what
 * writes m_state, rebuilds the rows and emits the change signals. The delayed callbacks hold a
 * weak reference to m_alive and do nothing once the object is gone.
 */
#include "pages/logs/logs_view_model.h"

#include "models/state/app_state_providers.h"
#include "models/values/enum_support.h"
#include "pages/logs/log_export.h"
#include "pages/logs/log_texts.h"
#include "models/state/throttler.h"

#include <QPointer>

namespace bw {

namespace {

QStringList logRoles()
{
    return {QStringLiteral("payload"), QStringLiteral("level"), QStringLiteral("dateTime"), QStringLiteral("color")};
}

RecordRow logRow(const Log &log)
{
    QVariantMap fields;
    fields.insert(QStringLiteral("payload"), log.payload);
    const std::string_view level = memberName(log.logLevel);
    fields.insert(QStringLiteral("level"), QString::fromLatin1(level.data(), qsizetype(level.size())));
    fields.insert(QStringLiteral("dateTime"), log.dateTime);
    fields.insert(QStringLiteral("color"), logLevelColor(log.logLevel));
    return RecordRow{QString(), fields};
}

} // namespace

LogsViewModel::LogsViewModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_rows(logRoles())
{
    m_latest = container.read(logsProvider).items();
    LogsState first;
    first.logs = m_latest;
    replace(std::move(first));
    m_subscription = container.listen(logsProvider, [this](const BoundedList<Log> &previous, const BoundedList<Log> &next) {
        if (previous == next)
            return;
        // The wrappers share one list that grows in place, so the list is
        // compared with the last one read, not with the previous wrapper.
        QList<Log> items = next.items();
        if (items == m_latest)
            return;
        m_latest = std::move(items);
        std::weak_ptr<bool> alive = m_alive;
        throttler().throttle(FunctionTag::logs, [this, alive] {
            if (!alive.expired())
                refresh();
        }, false, kThrottleMs);
    });
}

LogsViewModel::~LogsViewModel()
{
    throttler().cancelThrottle(FunctionTag::logs);
}

void LogsViewModel::refresh()
{
    if (m_latest == m_state.logs)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // m_latest and m_state are read when the timer fires, not now, so lines or a query that arrive
    // in between are kept. Assigning m_afterFrame drops a timer still waiting.
    m_afterFrame = clock().singleShot(0, [this, alive] {
        if (alive.expired())
            return;
        ++m_refreshes;
        LogsState next = m_state;
        next.logs = m_latest;
        replace(std::move(next));
    });
}

void LogsViewModel::replace(LogsState next)
{
    if (next == m_state)
        return;
    // Compared before the move below overwrites m_state. Toggling autoScrollToEnd alone leaves
    // this false, so the rows stay untouched and just stateChanged goes out.
    const bool listChanged =
        next.logs != m_state.logs || next.query != m_state.query || next.keywords != m_state.keywords;
    m_state = std::move(next);
    if (listChanged) {
        QList<RecordRow> rows;
        for (const Log &log : filterLogs(m_state))
            rows.append(logRow(log));
        m_rows.setRows(std::move(rows));
        // A new line that the filter hides changes m_state but not the rows; the revision then
        // stays where it is.
        if (m_rows.lastChange() != RecordRowsModel::LastChange::none) {
            ++m_revision;
            emit visibleChanged();
        }
    }
    emit stateChanged();
}

void LogsViewModel::setQuery(const QString &query)
{
    LogsState next = m_state;
    next.query = query;
    replace(std::move(next));
}

void LogsViewModel::setKeywords(const QStringList &keywords)
{
    LogsState next = m_state;
    next.keywords = keywords;
    replace(std::move(next));
}

void LogsViewModel::setAutoScrollToEnd(bool follow)
{
    LogsState next = m_state;
    next.autoScrollToEnd = follow;
    replace(std::move(next));
}

void LogsViewModel::exportLogs()
{
    ProviderContainer *container = &m_container;
    QPointer<LogsViewModel> self = this;
    // The lambda captures nothing: its closure dies when exportLogs() returns, while parameters
    // are copied into the coroutine's frame and survive the suspension. The container must outlive
    // the export; the page need not.
    auto run = [](ProviderContainer *c, QPointer<LogsViewModel> page) -> QCoro::Task<void> {
        co_await exportLogsAction(*c);
        if (page)
            emit page->exportFinished();
    };
    (void)run(container, self);
}

} // namespace bw
