#include "api_listener.h"

#include "platform/clock.h"

#include <QPointer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace bw::service {

namespace {

// Set on the listening socket, whose settings a connection starts with, so
// the window the client is offered is small from its first segment on.
// Asked of the kernel for the client's side (Linux doubles it): what the
// pump has not read yet holds back the client's writes rather than piling
// up here.
constexpr int kReceiveBufferBytes = 4096;
// The segment size of an Ethernet path in place of loopback's 64 KiB, so the
// window opens in steps of a segment as on a real line: against a buffer
// smaller than a segment it would open only when the sender probes it.
constexpr int kSegmentBytes = 1460;
constexpr qint64 kSliceMs = 100;

// Between the client's connection and the TLS socket the server reads: the
// client's bytes go on at the pace, the server's straight back.
class SlowUplink final : public QObject
{
public:
    SlowUplink(qintptr client, qintptr inner, UplinkPace pace, std::shared_ptr<UplinkRead> read, QObject *parent)
        : QObject(parent), m_pace(pace), m_read(std::move(read))
    {
        m_client.setSocketDescriptor(client);
        m_inner.setSocketDescriptor(inner);
        // Qt reads no further from the kernel than this holds, so the
        // kernel's small buffer fills and the client's window closes.
        m_client.setReadBufferSize(std::max<qint64>(1024, qint64(std::ceil(m_pace.bytesPerSecond / 10))));
        connect(&m_inner, &QTcpSocket::readyRead, this, [this] { m_client.write(m_inner.readAll()); });
        // The client's side closes once what it is owed (all handed on at
        // readyRead) has gone.
        connect(&m_inner, &QTcpSocket::disconnected, this, [this] {
            if (m_client.state() == QAbstractSocket::ConnectedState)
                m_client.disconnectFromHost();
        });
        connect(&m_client, &QTcpSocket::disconnected, this, [this] {
            m_inner.abort();
            end();
        });
        m_tick = clock().periodic(kSliceMs, [this] { pump(); });
    }

    // A socket still connected aborts as it goes, which must not reach the
    // handlers above while the other socket is already gone.
    ~SlowUplink() override
    {
        m_client.disconnect(this);
        m_inner.disconnect(this);
    }

private:
    void pump()
    {
        // What a slice could not use (the client's next bytes were not in
        // yet) is kept for a second at most, so the pace holds on average
        // without a long pause turning into a burst later.
        const double slice = m_pace.bytesPerSecond * kSliceMs / 1000;
        m_allowance = std::min(m_allowance + slice, std::max(1.0, m_pace.bytesPerSecond));
        qint64 take = std::min(qint64(m_allowance), m_client.bytesAvailable());
        if (m_pace.stallAfterBytes > 0)
            take = std::min(take, m_pace.stallAfterBytes - m_read->readBytes);
        if (take <= 0)
            return;
        const QByteArray bytes = m_client.read(take);
        m_read->readBytes += bytes.size();
        m_allowance -= double(bytes.size());
        m_inner.write(bytes);
        if (m_pace.stallAfterBytes > 0 && m_read->readBytes >= m_pace.stallAfterBytes)
            m_read->stalledAtMs = clock().monotonicMs();
    }

    void end()
    {
        m_tick.reset();
        deleteLater();
    }

    UplinkPace m_pace;
    QTcpSocket m_client;
    QTcpSocket m_inner;
    std::unique_ptr<Timer> m_tick;
    std::shared_ptr<UplinkRead> m_read;
    double m_allowance = 0;
};

} // namespace

bool ApiListener::start(quint16 port)
{
    if (!listen(QHostAddress::LocalHost, port))
        return false;
    if (m_uplink) {
        const int fd = int(socketDescriptor());
        const int receiveBuffer = kReceiveBufferBytes;
        const int segment = kSegmentBytes;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0
            || ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment) != 0) {
            close();
            return false;
        }
    }
    return true;
}

QList<UplinkRead> ApiListener::reads() const
{
    QList<UplinkRead> out;
    for (const auto &read : m_reads)
        out.append(*read);
    return out;
}

void ApiListener::incomingConnection(qintptr descriptor)
{
    if (!m_uplink) {
        QSslServer::incomingConnection(descriptor);
        return;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ::close(int(descriptor));
        return;
    }
    m_reads.append(std::make_shared<UplinkRead>());
    new SlowUplink(descriptor, pair[0], *m_uplink, m_reads.back(), this);
    QSslServer::incomingConnection(pair[1]);
}

} // namespace bw::service
