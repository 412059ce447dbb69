#pragma once

// A loopback TCP port that nothing listens on, taken from below the kernel's
// ephemeral range. A test that picks a port, releases it and has a child
// bind it later must not see a parallel test's listen(0) or outgoing
// connection take the port in between, which an ephemeral port allows.

#include <QHostAddress>
#include <QTcpServer>

#include <random>

namespace bw::test {

inline quint16 unusedLoopbackPort()
{
    static std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(pick(rng));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

} // namespace bw::test
