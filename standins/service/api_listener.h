#pragma once

// The HTTPS API's listening socket. With an uplink pace, what a connection
// sends is read through a small receive buffer at that pace before TLS sees
// it, so the client's writes back up in its own kernel as on a slow uplink,
// while what the server answers goes back at once. The handshake goes
// through the same pace, as it would on such a line. The pace is the
// listener's for its life: another pace takes another listener.

#include <QList>
#include <QSslServer>

#include <memory>
#include <optional>

namespace bw::service {

struct UplinkPace
{
    // Read from each connection at this rate, in 100 ms slices on the Clock
    // seam; below ten a second a byte now and then.
    double bytesPerSecond = 0;
    // Above 0: a connection is read this far and no further, as a server
    // that stops reading mid-upload.
    qint64 stallAfterBytes = 0;
};

// What the pace let through of one connection.
struct UplinkRead
{
    qint64 readBytes = 0;
    // When a stall_after pace stopped reading it, on the Clock seam's
    // monotonic time; -1 while it has not.
    qint64 stalledAtMs = -1;
};

class ApiListener final : public QSslServer
{
    Q_OBJECT

public:
    ApiListener(std::optional<UplinkPace> uplink, QObject *parent) : QSslServer(parent), m_uplink(uplink) {}
    // Listens on 127.0.0.1:port (0: any).
    [[nodiscard]] bool start(quint16 port);
    const std::optional<UplinkPace> &uplink() const { return m_uplink; }
    // The paced connections it accepted, oldest first.
    QList<UplinkRead> reads() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::optional<UplinkPace> m_uplink;
    QList<std::shared_ptr<UplinkRead>> m_reads;
};

} // namespace bw::service
