/*
 * Hands the state providers the open database's streams, or closed ones that never deliver. A
 * build that gets the closed ones leaves its Ref in a waiting list, and the next install of real
 * streams invalidates the listed builds. Both the installed pointer and the list are process-wide.
 */
#include "models/state/database_streams.h"

#include <QCoreApplication>

#include <vector>

namespace bw {

namespace {

// Streams with nothing behind them: loading until a database opens.
class ClosedStreams final : public DatabaseStreams
{
public:
    const StreamProvider<QList<Profile>> &profiles() const override { return m_profiles; }
    const StreamProvider<QList<Script>> &scripts() const override { return m_scripts; }
    const StreamProvider<QList<Rule>> &effectiveRules(qint64 profileId) const override
    {
        return m_rules(profileId);
    }

private:
    StreamProvider<QList<Profile>> m_profiles{QString(), [](Ref &, StreamSink<QList<Profile>>) {}};
    StreamProvider<QList<Script>> m_scripts{QString(), [](Ref &, StreamSink<QList<Script>>) {}};
    StreamProviderFamily<QList<Rule>, qint64> m_rules{QString(),
                                                      [](Ref &, StreamSink<QList<Rule>>, qint64) {}};
};

const ClosedStreams &closedStreams()
{
    // Never deleted, so references handed out stay valid even while statics are destroyed at exit.
    static const ClosedStreams *closed = new ClosedStreams();
    return *closed;
}

const DatabaseStreams *g_installed = nullptr;
// Builds that found no streams. A Ref holds its element weakly, so a waiting
// build whose container went costs nothing.
std::vector<Ref> g_waiting;

} // namespace

const DatabaseStreams &databaseStreams(Ref &ref)
{
    if (g_installed)
        return *g_installed;
    // Outdated builds are dropped before each addition, so repeated rebuilds without a database do
    // not pile up.
    std::erase_if(g_waiting, [](const Ref &waiting) { return !waiting.isCurrent(); });
    g_waiting.push_back(ref);
    return closedStreams();
}

const DatabaseStreams *installDatabaseStreams(const DatabaseStreams *streams)
{
    const DatabaseStreams *previous = std::exchange(g_installed, streams);
    // Closing the streams leaves the waiting list untouched for the next install.
    if (!streams || g_waiting.empty())
        return previous;
    // Emptied before the rebuild runs, so a build that has to wait again joins a fresh list.
    auto waiting = std::exchange(g_waiting, {});
    auto rebuild = [waiting = std::move(waiting)]() mutable {
        for (Ref &ref : waiting)
            ref.invalidateSelf();
    };
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(rebuild), Qt::QueuedConnection);
    return previous;
}

} // namespace bw
