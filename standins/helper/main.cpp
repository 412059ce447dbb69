// The stand-in privileged helper: `brindlewave-helper [--port N] [--core PATH]
// [--owner-protocol V] [--boot-epoch N] [--script FILE]`.
#include "helper_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."), QStringLiteral("port"),
                                  QString::fromUtf8(qgetenv("BRINDLEWAVE_HELPER_PORT")));
    QCommandLineOption coreOption(
        QStringLiteral("core"), QStringLiteral("The one core program /start may launch."), QStringLiteral("path"),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("BrindlewaveCore")));
    QCommandLineOption ownerOption(QStringLiteral("owner-protocol"),
                                   QStringLiteral("Owner protocol to advertise (none: a legacy helper)."),
                                   QStringLiteral("value"));
    QCommandLineOption epochOption(QStringLiteral("boot-epoch"), QStringLiteral("Boot epoch to advertise."),
                                   QStringLiteral("n"), QStringLiteral("1"));
    QCommandLineOption scriptOption(QStringLiteral("script"), QStringLiteral("JSON file of scripted answers."),
                                    QStringLiteral("file"));
    parser.addOptions({portOption, coreOption, ownerOption, epochOption, scriptOption});
    parser.process(app);

    bw::helper::HelperOptions options;
    options.coreExecutable = parser.value(coreOption);
    if (parser.isSet(ownerOption))
        options.ownerProtocol = parser.value(ownerOption).toUtf8();
    options.bootEpoch = parser.value(epochOption).toLongLong();
    bw::helper::HelperService service(options);
    if (parser.isSet(scriptOption)) {
        QFile file(parser.value(scriptOption));
        if (!file.open(QIODevice::ReadOnly) || !service.loadScripts(file.readAll())) {
            std::fprintf(stderr, "cannot read the script %s\n", qPrintable(parser.value(scriptOption)));
            return 2;
        }
    }
    const int port = parser.value(portOption).isEmpty() ? 47992 : parser.value(portOption).toInt();
    if (service.start(quint16(port)) == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("helper listening on 127.0.0.1:%u\n", unsigned(service.port()));
    std::fflush(stdout);
    return app.exec();
}
