/*
 * Runs the service as a console program: it parses the options, starts the service, prints where
 * to reach it and then stays in the event loop. The exit status is 0 for help, 2 for bad options
 * and 1 for a failed start.
 */
#include "service.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bw::service::ParsedOptions parsed = bw::service::parseOptions(app.arguments());
    if (parsed.helpRequested) {
        std::fputs(bw::service::usageText().toUtf8().constData(), stdout);
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "brindlewave-service: %s\n%s", parsed.error.toUtf8().constData(),
                     bw::service::usageText().toUtf8().constData());
        return 2;
    }
    bw::service::Service service(parsed.options);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "brindlewave-service: %s\n", error.toUtf8().constData());
        return 1;
    }
    // One key=value per line, so a script can read what it needs.
    std::printf("port=%u\ncontrol_port=%u\nca=%s\nrequest_log=%s\nstate_dir=%s\nhosts=%s\n", service.port(),
                service.controlPort(), service.caPath().toUtf8().constData(),
                service.requestLogPath().toUtf8().constData(), parsed.options.stateDir.toUtf8().constData(),
                parsed.options.hostNames.join(u',').toUtf8().constData());
    // Output to a pipe is buffered in blocks and exec does not return while the service runs, so
    // without the flush a waiting script would see nothing.
    std::fflush(stdout);
    return app.exec();
}
