#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace bw::service {

// The same default the client ships with; a deployment overrides both sides.
inline constexpr char kDefaultSigningKey[] = "Vb7Qk2LmR9xTn4WcZp1Hs8JdGf3YuE6oKa5Ni0MwXq8=";
inline constexpr char kDefaultDemoEmail[] = "demo@brindlewave.test";
inline constexpr char kDefaultDemoPassword[] = "demo-pass-2026";

struct ServiceOptions
{
    QString stateDir;
    quint16 port = 0;        // 0 picks a free port
    quint16 controlPort = 0; // 0 picks a free port
    QString signingKey = QString::fromLatin1(kDefaultSigningKey);
    QString demoEmail = QString::fromLatin1(kDefaultDemoEmail);
    QString demoPassword = QString::fromLatin1(kDefaultDemoPassword);
    // Names the server certificate covers and the links it hands out use.
    QStringList hostNames = {QStringLiteral("api.brindlewave.test"), QStringLiteral("api2.brindlewave.test"),
                             QStringLiteral("api3.brindlewave.test"), QStringLiteral("brindlewave.test"),
                             // The client's built-in download mirrors (its two addresses come through
                             // the host map and are not named, so only the bypass client takes them).
                             QStringLiteral("dl1.brindlewave.test"), QStringLiteral("dl2.brindlewave.test"),
                             QStringLiteral("dl3.brindlewave.test"), QStringLiteral("dl1.quenmoor.test"),
                             QStringLiteral("dl2.quenmoor.test"), QStringLiteral("dl3.quenmoor.test"),
                             // The live chat: its embed page, its loader and its relay.
                             QStringLiteral("go.chat.test"), QStringLiteral("client.chat.test"),
                             QStringLiteral("relay.chat.test"), QStringLiteral("localhost")};
    qint64 accessTokenTtlS = 3600;
    qint64 refreshTokenTtlS = 30LL * 86400;
    qint64 clockWindowS = 300; // accepted distance of X-Timestamp from the server clock
};

struct ParsedOptions
{
    ServiceOptions options;
    QString error; // non-empty when the command line is wrong
    bool helpRequested = false;
};

// Command line first, then BW_SERVICE_* environment variables, then defaults.
ParsedOptions parseOptions(const QStringList &arguments);
QString usageText();

} // namespace bw::service
