#pragma once

// The connections page: one hold on the connections sampler for as long as
// the page lives, the last sample's list in its order, and the close
// actions, each followed by an immediate fetch. The live detail of one
// connection takes its own hold, so polling goes on while it is open.

#include "pages/connections/connection_texts.h"
#include "pages/connections/tracker_list_view_model.h"

#include <QPointer>

namespace bw {

class CoreClient;
class CoreStatsSampler;

class ConnectionsViewModel final : public TrackerListViewModel
{
    Q_OBJECT

public:
    ConnectionsViewModel(CoreStatsSampler &sampler, CoreClient &client, QObject *parent = nullptr);
    // Over the app's sampler and core client.
    explicit ConnectionsViewModel(QObject *parent = nullptr);
    ~ConnectionsViewModel() override;

    // The close is sent and not waited for; the fetch follows at once.
    Q_INVOKABLE void closeOneConnection(const QString &id);
    Q_INVOKABLE void closeAllConnections();
    // The live detail of a listed connection, owned by owner (the caller
    // without one), or null when it is not listed.
    Q_INVOKABLE QObject *openLiveDetail(const QString &id, bool showTraffic, QObject *owner = nullptr);

private:
    void onSample();

    CoreStatsSampler &m_sampler;
    CoreClient &m_client;
};

class LiveConnectionDetailModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool disconnected READ disconnected NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    LiveConnectionDetailModel(CoreStatsSampler &sampler, TrackerInfo info, bool showTraffic,
                              QObject *parent = nullptr);
    ~LiveConnectionDetailModel() override;

    bool disconnected() const { return m_follow.disconnected(); }
    QVariantList rows() const { return detailRowsForView(m_follow.info(), m_showTraffic); }
    const TrackerInfo &info() const { return m_follow.info(); }

    // The detail has closed: no more samples, and the hold goes.
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    QPointer<CoreStatsSampler> m_sampler;
    ConnectionFollow m_follow;
    bool m_showTraffic = true;
    bool m_holding = false;
};

} // namespace bw
