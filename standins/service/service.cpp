/*
 * Builds the service from its parts and swaps its certificate or uplink pace while it runs. start
 * opens the state and the log, creates the API server, loads the certificate and listens, then
 * brings up the control server. useCertificate and setUplink are for after that: both end in
 * listenApi on the port already in m_port, so clients keep their address. m_tls and m_uplink hold
 * the settings that the next listener takes up.
 */
#include "service.h"

#include "api_listener.h"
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

// Serves two callers. During start m_port is still 0, so it only fills m_tls; later it also
// replaces the running server. m_tls is set after the files have been checked, so an unreadable
// key or certificate leaves the running server as it is.
bool Service::loadTls(const QString &tlsDir, const QStringList &hosts, QString *error)
{
    const CertificateResult certs = ensureTestCertificates(tlsDir, hosts);
    if (!certs.error.isEmpty()) {
        *error = certs.error;
        return false;
    }
    // Set once, from the first certificate loaded, so caPath keeps naming the original authority
    // after a switch to another one.
    if (m_caPath.isEmpty())
        m_caPath = certs.files.caCertPath;
    QFile keyFile(certs.files.serverKeyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(certs.files.serverKeyPath);
        return false;
    }
    const QSslKey key(keyFile.readAll(), QSsl::Ec);
    const QList<QSslCertificate> chain =
        QSslCertificate::fromPath(certs.files.serverCertPath) + QSslCertificate::fromPath(certs.files.caCertPath);
    // A file that cannot be read adds nothing to the chain, so fewer than two entries means that
    // the server's or the authority's certificate is missing.
    if (key.isNull() || chain.size() < 2) {
        *error = QStringLiteral("the server certificate or key in %1 is unreadable").arg(tlsDir);
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // As a server, this asks clients for no certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_tls = tls;
    // The listener takes its certificate when it starts listening: a change
    // listens anew on the same port.
    if (m_port != 0) {
        // Deleting the server also deletes its listener, which frees the port for the new one.
        delete m_server;
        m_server = new ApiServer(*m_api, m_faults, m_log, *m_state, m_chat, this);
        if (listenApi(m_port) != m_port) {
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1 again").arg(m_port);
            return false;
        }
    }
    return true;
}

// Returns the port in use, or 0 on failure. Callers that need a certain port compare the result
// with it. m_server must exist already, and m_listener changes only on success.
quint16 Service::listenApi(quint16 port)
{
    // A child of the server, so it goes with it.
    auto *listener = new ApiListener(m_uplink, m_server);
    listener->setSslConfiguration(m_tls);
    if (!listener->start(port)) {
        delete listener;
        return 0;
    }
    m_server->bind(listener);
    m_listener = listener;
    return listener->serverPort();
}

// m_uplink is set first because listenApi hands it to the new listener, and the old listener is
// closed first because both use the same port. Unlike a certificate change, this keeps the
// ApiServer.
bool Service::setUplink(std::optional<UplinkPace> pace, QString *error)
{
    m_uplink = pace;
    // What a pace set on a listening socket stays with it: a fresh one
    // listens in its place. The old one keeps the connections it made.
    if (m_listener)
        m_listener->close();
    if (listenApi(m_port) != m_port) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1 again").arg(m_port);
        return false;
    }
    return true;
}

bool Service::useCertificate(const QString &mode, QString *error)
{
    const QDir dir(m_options.stateDir);
    if (mode == QLatin1String("good"))
        return loadTls(dir.filePath(QStringLiteral("tls")), m_options.hostNames, error);
    if (mode == QLatin1String("other_ca"))
        return loadTls(dir.filePath(QStringLiteral("tls-other-ca")), m_options.hostNames, error);
    if (mode == QLatin1String("other_host")) {
        // Our own authority signs it: only the name is wrong.
        const QString other = dir.filePath(QStringLiteral("tls-other-host"));
        QDir().mkpath(other);
        for (const char *name : {"ca.pem", "ca-key.pem"}) {
            const QString target = other + QLatin1Char('/') + QLatin1String(name);
            // QFile::copy does not overwrite, so a copy from an earlier switch has to go first.
            QFile::remove(target);
            if (!QFile::copy(dir.filePath(QStringLiteral("tls/") + QLatin1String(name)), target)) {
                *error = QStringLiteral("cannot copy the authority into %1").arg(other);
                return false;
            }
        }
        return loadTls(other, {QStringLiteral("elsewhere.invalid")}, error);
    }
    *error = QStringLiteral("unknown certificate mode: ") + mode;
    return false;
}

bool Service::start(QString *error)
{
    const QDir dir(m_options.stateDir);
    if (const IoResult made = ensurePrivateDir(m_options.stateDir); !made) {
        *error = QStringLiteral("state directory %1: %2").arg(m_options.stateDir, made.error);
        return false;
    }
    // The database and the seeding report failure by throwing; here that becomes the error text,
    // like the other failures of start.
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

    m_api = std::make_unique<ClientApi>(*m_state, dir.filePath(QStringLiteral("uploads")));
    // Created after m_state and m_api, which it takes by reference, and before listenApi, which
    // binds the listener to it.
    m_server = new ApiServer(*m_api, m_faults, m_log, *m_state, m_chat, this);
    if (!loadTls(dir.filePath(QStringLiteral("tls")), m_options.hostNames, error))
        return false;
    m_port = listenApi(m_options.port);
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
    // Comes last because the address contains the control port, known only once the control server
    // listens.
    m_api->setProbeUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(m_controlPort));
    return true;
}

} // namespace bw::service
