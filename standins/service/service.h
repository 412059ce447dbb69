#pragma once

#include "api_listener.h"
#include "chat_relay.h"
#include "client_api.h"
#include "fault_plan.h"
#include "request_log.h"
#include "service_db.h"
#include "service_options.h"
#include "service_state.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <optional>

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

    // How later connections' uploads are read (api_listener.h); none: at
    // once. Kept across a certificate change.
    [[nodiscard]] bool setUplink(std::optional<UplinkPace> pace, QString *error);
    std::optional<UplinkPace> uplink() const { return m_uplink; }
    // What the pace let through of each connection since it was set.
    QList<UplinkRead> uplinkReads() const { return m_listener ? m_listener->reads() : QList<UplinkRead>{}; }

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
    // The API's listener on port (0: any) for m_server; the port, or 0.
    quint16 listenApi(quint16 port);
    QSslConfiguration m_tls;
    QPointer<ApiListener> m_listener;
    std::optional<UplinkPace> m_uplink;
    quint16 m_port = 0;
    quint16 m_controlPort = 0;
    QString m_caPath;
};

} // namespace bw::service
