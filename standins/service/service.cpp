#include "service.h"

#include "api_server.h"
#include "control_server.h"
#include "test_certificates.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace bw::service {

Service::Service(ServiceOptions options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

Service::~Service() = default;

bool Service::start(QString *error)
{
    const QDir dir(m_options.stateDir);
    if (const IoResult made = ensurePrivateDir(m_options.stateDir); !made) {
        *error = QStringLiteral("state directory %1: %2").arg(m_options.stateDir, made.error);
        return false;
    }
    try {
        m_db.open(dir.filePath(QStringLiteral("service.sqlite")));
        m_state = std::make_unique<ServiceState>(m_db, m_options);
        m_state->seed();
    } catch (const std::exception &e) {
        *error = QStringLiteral("state file: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    if (!m_log.open(dir.filePath(QStringLiteral("requests.jsonl")))) {
        *error = QStringLiteral("cannot open the request log in %1").arg(m_options.stateDir);
        return false;
    }

    const CertificateResult certs = ensureTestCertificates(dir.filePath(QStringLiteral("tls")), m_options.hostNames);
    if (!certs.error.isEmpty()) {
        *error = certs.error;
        return false;
    }
    m_caPath = certs.files.caCertPath;
    QFile keyFile(certs.files.serverKeyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(certs.files.serverKeyPath);
        return false;
    }
    const QSslKey key(keyFile.readAll(), QSsl::Ec);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certs.files.serverCertPath)
                                         + QSslCertificate::fromPath(certs.files.caCertPath);
    if (key.isNull() || chain.size() < 2) {
        *error = QStringLiteral("the server certificate or key in %1 is unreadable").arg(dir.filePath("tls"));
        return false;
    }

    m_api = std::make_unique<ClientApi>(*m_state, dir.filePath(QStringLiteral("uploads")));
    m_server = new ApiServer(*m_api, m_faults, m_log, *m_state, this);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->sslSetup(tls);
    m_port = m_server->listen(QHostAddress::LocalHost, m_options.port);
    if (m_port == 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_options.port);
        return false;
    }
    m_control = new ControlServer(*this, this);
    m_controlPort = m_control->listen(QHostAddress::LocalHost, m_options.controlPort);
    if (m_controlPort == 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1 for control").arg(m_options.controlPort);
        return false;
    }
    m_api->setProbeUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(m_controlPort));
    return true;
}

} // namespace bw::service
