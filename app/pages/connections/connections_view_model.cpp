/*
 * Connects the sampler to the live list and to open connection details. On each sampleChanged
 * signal both read the sampler's current sample: the list takes all its connections, while a
 * detail follows a single id. Both take a sampler hold when built and release it once,
 * disconnecting first so that a signal sent by the release no longer reaches them. Closing
 * connections does not edit the list; it changes with a later good sample.
 */
#include "pages/connections/connections_view_model.h"

#include "core/core_client.h"
#include "core/core_stats_sampler.h"

namespace bw {

namespace {

// Sends the close, then starts the fetch without waiting for the close's
// answer: a core that never answers it holds nothing back.
void closeThenTick(QCoro::Task<std::optional<bool>> close, CoreStatsSampler &sampler)
{
    // The task is a parameter rather than a capture because the coroutine may still be suspended
    // when this function returns: parameters live in its frame, captures would go with the lambda.
    // Exceptions end here, as nobody awaits the outer task.
    auto ignored = [](QCoro::Task<std::optional<bool>> task) -> QCoro::Task<void> {
        try {
            (void)co_await std::move(task);
        } catch (...) {
        }
    };
    (void)ignored(std::move(close));
    (void)sampler.samplerTick();
}

} // namespace

ConnectionsViewModel::ConnectionsViewModel(CoreStatsSampler &sampler, CoreClient &client, QObject *parent)
    : TrackerListViewModel(parent), m_sampler(sampler), m_client(client)
{
    // Connected before the hold is taken, so a sample announced during the acquire is not missed.
    connect(&m_sampler, &CoreStatsSampler::sampleChanged, this, &ConnectionsViewModel::onSample);
    m_sampler.acquireSamplerHold();
}

ConnectionsViewModel::ConnectionsViewModel(QObject *parent)
    : ConnectionsViewModel(coreStatsSampler(), CoreClient::installed().currentOr(CoreClient::instance()), parent)
{
}

ConnectionsViewModel::~ConnectionsViewModel()
{
    disconnect(&m_sampler, nullptr, this, nullptr);
    m_sampler.releaseSamplerHold();
}

void ConnectionsViewModel::onSample()
{
    // The released hold's empty sample and failed fetches keep the list.
    const ConnectionSample &sample = m_sampler.sample();
    if (!sample.sampledAtMs || sample.failureCount > 0)
        return;
    setTrackerInfos(sample.connections);
}

void ConnectionsViewModel::closeOneConnection(const QString &id)
{
    closeThenTick(m_client.closeConnection(id), m_sampler);
}

void ConnectionsViewModel::closeAllConnections()
{
    closeThenTick(m_client.closeConnections(), m_sampler);
}

QObject *ConnectionsViewModel::openLiveDetail(const QString &id, bool showTraffic, QObject *owner)
{
    const TrackerInfo *info = find(id);
    // The model gets its own copy of the record, so the detail does not depend on the list keeping
    // it. An unknown id gives null.
    return info ? new LiveConnectionDetailModel(m_sampler, *info, showTraffic, owner) : nullptr;
}

LiveConnectionDetailModel::LiveConnectionDetailModel(CoreStatsSampler &sampler, TrackerInfo info, bool showTraffic,
                                                     QObject *parent)
    : QObject(parent), m_sampler(&sampler), m_follow(std::move(info)), m_showTraffic(showTraffic)
{
    connect(&sampler, &CoreStatsSampler::sampleChanged, this, [this] {
        if (m_sampler && m_follow.trackConnection(m_sampler->sample()))
            emit changed();
    });
    sampler.acquireSamplerHold();
    m_holding = true;
}

LiveConnectionDetailModel::~LiveConnectionDetailModel()
{
    close();
}

// May be called early and again from the destructor; m_holding makes the second call do nothing,
// so the hold is not released twice.
void LiveConnectionDetailModel::close()
{
    if (!m_holding)
        return;
    m_holding = false;
    if (m_sampler) {
        disconnect(m_sampler, nullptr, this, nullptr);
        m_sampler->releaseSamplerHold();
    }
}

} // namespace bw
