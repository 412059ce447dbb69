#pragma once

#include "code_signing.h"
#include "process_facts.h"
#include "process_sockets.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace bw::host {

// Milliseconds of a monotonic clock.
using MonotonicMs = std::function<double()>;

inline constexpr double kForensicsBudgetMs = 2500;

// The scan behind the forensics channel's "probe": which processes carry one
// of the accepted core names, and what each holds. It never fails; every
// outcome is a reply map.
class CoreForensicsProbe final
{
public:
    CoreForensicsProbe(ProcessTable &table, CodeSigning &signing, MonotonicMs now, int ownPid);

    // The twelve keys every reply carries.
    QVariantMap envelope(const QString &status, qint64 port) const;

    QVariantMap probe(qint64 port, const QStringList &names, const QList<int> &guiPids, double budgetStart);

    // The process list, with its room rule.
    PidListRead allPids();

    // With link, ours tells whether the process holds the app's link to its
    // core (holdsAppLink) by the sockets the map describes.
    struct AppLink
    {
        GuiEnds ends;
        int port = 0;
    };
    QVariantMap buildCandidate(int pid, const PathRead &path, const QString &comm, const BudgetSpent &spent,
                               const AppLink *link = nullptr, bool *ours = nullptr);

    static bool argumentsPass(qint64 port, const QStringList &names);

private:
    ProcessTable &m_table;
    CodeSigning &m_signing;
    MonotonicMs m_now;
    int m_ownPid;
};

} // namespace bw::host
