/*
 * Turns environment variables and command line arguments into one set of service options. Both
 * sources pass through the same table of flags and the same setter, so a value is checked alike
 * wherever it comes from. The environment is applied first and the arguments overwrite it; what
 * neither names keeps its default. The first bad value stops parsing and leaves its message in the
 * result, so callers must look at error and helpRequested before using the options.
 */
#include "service_options.h"

#include <QDir>
#include <QProcessEnvironment>

namespace bw::service {

namespace {

// Ties a command line flag to its environment variable; a variable's value is applied under the
// flag's name.
struct Flag
{
    const char *name;
    const char *env;
};

// A new option needs an entry here and a branch in apply(). With the entry alone it would be
// accepted and silently change nothing.
constexpr Flag kFlags[] = {
    {"--state-dir", "BW_SERVICE_STATE_DIR"},     {"--port", "BW_SERVICE_PORT"},
    {"--control-port", "BW_SERVICE_CONTROL_PORT"}, {"--signing-key", "BW_SERVICE_SIGNING_KEY"},
    {"--demo-email", "BW_SERVICE_DEMO_EMAIL"},   {"--demo-password", "BW_SERVICE_DEMO_PASSWORD"},
    {"--hosts", "BW_SERVICE_HOSTS"},             {"--access-ttl", "BW_SERVICE_ACCESS_TTL"},
    {"--refresh-ttl", "BW_SERVICE_REFRESH_TTL"}, {"--clock-window", "BW_SERVICE_CLOCK_WINDOW"},
};

// The range check comes before the narrowing: 70000 would otherwise wrap to 4464. Zero passes,
// meaning a free port is picked. On failure out keeps its old value.
bool toPort(const QString &text, quint16 &out)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    out = quint16(value);
    return true;
}

// Zero and negative lengths are refused; a token issued with a lifetime of 0 would already count
// as expired in checkAccess().
bool toSeconds(const QString &text, qint64 &out)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value <= 0)
        return false;
    out = value;
    return true;
}

// Returns an empty string on success, otherwise the message for the user. A flag it doesn't know
// also returns empty, so parseOptions() checks names against the table first.
QString apply(ServiceOptions &o, const QString &flag, const QString &value)
{
    const auto bad = [&] { return QStringLiteral("bad value for %1: %2").arg(flag, value); };
    if (flag == u"--state-dir")
        o.stateDir = QDir(value).absolutePath();
    else if (flag == u"--port")
        return toPort(value, o.port) ? QString() : bad();
    else if (flag == u"--control-port")
        return toPort(value, o.controlPort) ? QString() : bad();
    else if (flag == u"--signing-key")
        o.signingKey = value;
    else if (flag == u"--demo-email")
        o.demoEmail = value.trimmed().toLower();
    else if (flag == u"--demo-password")
        o.demoPassword = value;
    else if (flag == u"--hosts") {
        // The list replaces the defaults rather than adding to them, and its order counts, since
        // firstHost() takes the first entry. "API.a.test, b.test," gives api.a.test and b.test.
        QStringList hosts;
        for (const QString &h : value.split(u',', Qt::SkipEmptyParts))
            hosts << h.trimmed().toLower();
        if (hosts.isEmpty())
            return bad();
        o.hostNames = hosts;
    } else if (flag == u"--access-ttl")
        return toSeconds(value, o.accessTokenTtlS) ? QString() : bad();
    else if (flag == u"--refresh-ttl")
        return toSeconds(value, o.refreshTokenTtlS) ? QString() : bad();
    else if (flag == u"--clock-window")
        return toSeconds(value, o.clockWindowS) ? QString() : bad();
    return {};
}

} // namespace

ParsedOptions parseOptions(const QStringList &arguments)
{
    ParsedOptions parsed;
    ServiceOptions &o = parsed.options;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const Flag &f : kFlags) {
        // A variable that is set but empty still counts as given, so an empty port is reported as
        // bad instead of falling back to the default.
        if (env.contains(QLatin1String(f.env))) {
            const QString error = apply(o, QLatin1String(f.name), env.value(QLatin1String(f.env)));
            if (!error.isEmpty()) {
                parsed.error = error;
                return parsed;
            }
        }
    }
    // Starts at 1 because entry 0 is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        if (arg == u"--help" || arg == u"-h") {
            parsed.helpRequested = true;
            return parsed;
        }
        QString value;
        // Splits at the first equals sign only, so a value may contain more of them, as a Base64
        // key ending in "=" does. "--port=8443" becomes "--port" and "8443".
        const qsizetype eq = arg.indexOf(u'=');
        if (eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like, and the increment
            // keeps the loop from reading it again as a flag.
            value = arguments[++i];
        } else {
            parsed.error = QStringLiteral("missing value for %1").arg(arg);
            return parsed;
        }
        bool known = false;
        for (const Flag &f : kFlags)
            known = known || arg == QLatin1String(f.name);
        if (!known) {
            parsed.error = QStringLiteral("unknown option %1").arg(arg);
            return parsed;
        }
        const QString error = apply(o, arg, value);
        if (!error.isEmpty()) {
            parsed.error = error;
            return parsed;
        }
    }
    if (o.stateDir.isEmpty())
        o.stateDir = QDir::current().absoluteFilePath(QStringLiteral("service-state"));
    // Checked after both sources are in. The built-in key isn't empty, so this only trips when one
    // of them sets an empty one.
    if (o.signingKey.isEmpty())
        parsed.error = QStringLiteral("the signing key must not be empty");
    return parsed;
}

// The numbers here are typed by hand and must follow the defaults in ServiceOptions: 2592000 is 30
// * 86400.
QString usageText()
{
    return QStringLiteral(
        "usage: brindlewave-service [options]\n"
        "  --state-dir DIR       state, certificates and logs (default ./service-state)\n"
        "  --port N              HTTPS port on 127.0.0.1 (0 = pick a free one)\n"
        "  --control-port N      plain HTTP control port on 127.0.0.1 (0 = pick a free one)\n"
        "  --signing-key KEY     request signing key (the client's default when absent)\n"
        "  --demo-email E        demo account e-mail\n"
        "  --demo-password P     demo account password\n"
        "  --hosts a,b,c         host names the certificate covers\n"
        "  --access-ttl S        access token lifetime in seconds (3600)\n"
        "  --refresh-ttl S       refresh token lifetime in seconds (2592000)\n"
        "  --clock-window S      accepted clock distance of a signed request (300)\n"
        "Every option also reads from BW_SERVICE_<NAME> (for example BW_SERVICE_PORT).\n");
}

} // namespace bw::service
