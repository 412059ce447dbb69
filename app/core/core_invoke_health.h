#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace bw {

// The outcome of one core call.
struct InvokeOutcome
{
    QString actionName; // the wire name
    bool ok = false;
    bool operator==(const InvokeOutcome &) const = default;
};

// The outcomes of the last 20 core calls. The link counts as degraded while at
// least 3 of the newest 5 failed; observers hear of each change of that
// verdict (the groups refresh hands an unhealthy link to recovery).
class CoreInvokeHealth final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kKept = 20;
    static constexpr int kWindow = 5;
    static constexpr int kFailuresForDegraded = 3;

    // The process-wide record, created on first use.
    static CoreInvokeHealth &instance();

    explicit CoreInvokeHealth(QObject *parent = nullptr);

    void recordInvokeSuccess(const QString &name) { record(name, true); }
    void recordInvokeFailure(const QString &name) { record(name, false); }
    bool isInvokeHealthDegraded() const { return m_degraded; }
    // Oldest first.
    const QList<InvokeOutcome> &outcomes() const { return m_outcomes; }

signals:
    void degradedChanged(bool degraded);

private:
    void record(const QString &name, bool ok);

    QList<InvokeOutcome> m_outcomes;
    bool m_degraded = false;
};

// "<action>: <failed>/<total> fail".
QString invokeHealthEntryText(const QString &actionName, const QList<InvokeOutcome> &outcomes);

// "no events" without outcomes; else one entry per action in the order of
// its first outcome, joined by ", ". The diagnosis, the runtime snapshot and
// the log bundle's header all show this text.
QString invokeHealthSummary(const QList<InvokeOutcome> &outcomes);

} // namespace bw
