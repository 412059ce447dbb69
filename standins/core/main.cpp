// The stand-in proxy core: `BrindlewaveCore <socket path>`.
#include "core_session.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

// Exits with 2 for wrong usage and 1 when the socket cannot be reached; otherwise with the code
// the session finishes with: 0 when the link closes, 3 for the exit fault.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: BrindlewaveCore <socket path>\n");
        return 2;
    }
    bw::standin::SessionOptions options;
    options.socketPath = QString::fromLocal8Bit(argv[1]);
    options.homeDir = qEnvironmentVariable("BRINDLEWAVE_CORE_HOME");
    options.allowRemote = qEnvironmentVariable("BRINDLEWAVE_CORE_ALLOW_REMOTE") == QStringLiteral("1");
    options.hostRules = qEnvironmentVariable("BRINDLEWAVE_CORE_HOST_RULES");
    options.unreachableTestUrl = qEnvironmentVariable("BRINDLEWAVE_CORE_TEST_URL");
    options.appliedLog = qEnvironmentVariable("BRINDLEWAVE_CORE_APPLIED_LOG");
    options.faults = bw::standin::CoreFaults::fromEnvironment();
    // When unset, the default caps stay. "none" and text that does not parse both become null,
    // which makes getIsInit answer with a plain boolean.
    if (qEnvironmentVariableIsSet("BRINDLEWAVE_CORE_CAPS")) {
        const QByteArray caps = qgetenv("BRINDLEWAVE_CORE_CAPS");
        options.caps = caps == "none" ? bw::Json() : bw::Json::parse(caps.toStdString(), nullptr, false);
        if (options.caps.is_discarded())
            options.caps = bw::Json();
    }
    std::fprintf(stderr, "[stand-in core] started, connecting to %s\n", argv[1]);
    std::fflush(stderr);
    if (options.faults.noConnect()) {
        // Stays up without ever connecting, until it is told to end.
        return app.exec();
    }
    // A hung core: deaf to SIGTERM and still running after the app closed
    // the link, until it is killed.
    const bool linger = options.faults.atConnect(QStringLiteral("linger"));
    // Set before the session exists, so SIGTERM is ignored from the connection attempt onwards.
    if (linger)
        std::signal(SIGTERM, SIG_IGN);
    bw::standin::CoreSession session(options);
    // Connected before start, so no finished signal is missed. When lingering, the code is ignored
    // and the event loop runs on.
    QObject::connect(&session, &bw::standin::CoreSession::finished, &app, [linger](int code) {
        if (linger) {
            std::fprintf(stderr, "[stand-in core] link closed; lingering until killed\n");
            std::fflush(stderr);
            return;
        }
        QCoreApplication::exit(code);
    });
    if (!session.start())
        return 1;
    return app.exec();
}
