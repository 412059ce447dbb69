#pragma once

#include "chat_relay.h"
#include "client_api.h"
#include "fault_plan.h"
#include "request_log.h"

#include "platform/clock.h"

#include <QAbstractHttpServer>
#include <QList>
#include <QPointer>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <vector>

namespace bw::service {

// The HTTPS side: applies scripted faults, hands the rest to the client API,
// writes the answer and logs every call with its verdict.
class ApiServer final : public QAbstractHttpServer
{
    Q_OBJECT

public:
    ApiServer(ClientApi &api, FaultPlan &faults, RequestLog &log, ServiceState &state, ChatRelay &chat,
              QObject *parent = nullptr);
    ~ApiServer() override;

    // Connections held open by a hang fault.
    int hungConnections() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    void act(ApiRequest request, QPointer<QTcpSocket> socket, std::optional<FaultRule> fault);
    void trickle(QPointer<QTcpSocket> socket, QByteArray bytes, double bytesPerSecond, bool close);
    void stream(QPointer<QTcpSocket> socket, const FaultRule &fault);

    ClientApi &m_api;
    FaultPlan &m_faults;
    RequestLog &m_log;
    ServiceState &m_state;
    ChatRelay &m_chat;
    QList<QPointer<QTcpSocket>> m_hung;
    std::vector<std::unique_ptr<Timer>> m_delays;
};

} // namespace bw::service
