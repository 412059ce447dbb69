#pragma once

#include "chat_relay.h"
#include "client_api.h"
#include "fault_plan.h"
#include "request_log.h"
#include "service_db.h"
#include "service_options.h"
#include "service_state.h"

#include <QObject>
#include <QString>

#include <memory>

namespace bw::service {

class ApiServer;
class ControlServer;

// The whole stand-in: state file, certificates, the HTTPS API and the
// control port, all on 127.0.0.1.
class Service final : public QObject
{
    Q_OBJECT

public:
    explicit Service(ServiceOptions options, QObject *parent = nullptr);
    ~Service() override;

    // Opens the state, makes the certificates and listens. False with error set
    // when any of it fails.
    [[nodiscard]] bool start(QString *error);

    quint16 port() const { return m_port; }
    quint16 controlPort() const { return m_controlPort; }
    QString caPath() const { return m_caPath; }
    QString requestLogPath() const { return m_log.path(); }
    const ServiceOptions &options() const { return m_options; }

    ServiceState &state() { return *m_state; }
    ClientApi &api() { return *m_api; }
    FaultPlan &faults() { return m_faults; }
    ChatRelay &chat() { return m_chat; }
    ControlServer &control() { return *m_control; }

    // The certificate later connections are shown: "good", "other_ca" (the
    // right names, signed by an authority nobody trusts) or "other_host"
    // (our authority, naming a host that is none of ours).
    [[nodiscard]] bool useCertificate(const QString &mode, QString *error);

private:
    ServiceOptions m_options;
    ServiceDb m_db;
    FaultPlan m_faults;
    ChatRelay m_chat;
    RequestLog m_log;
    std::unique_ptr<ServiceState> m_state;
    std::unique_ptr<ClientApi> m_api;
    ApiServer *m_server = nullptr;
    ControlServer *m_control = nullptr;
    bool loadTls(const QString &dir, const QStringList &hosts, QString *error);
    quint16 m_port = 0;
    quint16 m_controlPort = 0;
    QString m_caPath;
};

} // namespace bw::service
