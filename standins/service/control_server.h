#pragma once

#include "api_exchange.h"

#include <QAbstractHttpServer>

namespace bw::service {

class Service;

// Plain HTTP on 127.0.0.1 for tests and for a person at a terminal: faults,
// steering values, account changes, payment outcomes, the clock.
class ControlServer final : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit ControlServer(Service &service, QObject *parent = nullptr);

    // The same routing without HTTP, for tests that run the service in-process.
    ApiReply dispatch(ApiRequest &request);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Service &m_service;
};

} // namespace bw::service
