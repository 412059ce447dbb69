#include "launch_at_login.h"

#include "host_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace bw::host {

namespace {

constexpr const char *kEntryFileName = "brindlewave.desktop";

// Inside double quotes these four keep a special meaning for the Exec parser.
bool needsBackslashInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

// The general escape rule of desktop-file string values, applied after quoting.
QString escapeStringValue(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// Hidden=true in the [Desktop Entry] group turns an entry off.
bool saysHidden(const QByteArray &contents)
{
    bool inMainGroup = false;
    for (const QByteArray &raw : contents.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed() != "Hidden")
            continue;
        return line.mid(eq + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

QString desktopExecValue(const QString &program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'%') {
            quoted += QStringLiteral("%%"); // a lone % would start a field code
            continue;
        }
        if (needsBackslashInQuotes(c))
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return escapeStringValue(quoted);
}

XdgAutostartEntry::XdgAutostartEntry(QString configHome, QString executable)
    : m_configHome(std::move(configHome)), m_executable(std::move(executable))
{
}

QString XdgAutostartEntry::defaultConfigHome()
{
    // The XDG rule: an unset or relative value means $HOME/.config.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    return QDir::home().filePath(QStringLiteral(".config"));
}

QString XdgAutostartEntry::entryPath() const
{
    return QDir(m_configHome).filePath(QStringLiteral("autostart/") + QLatin1String(kEntryFileName));
}

bool XdgAutostartEntry::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return !saysHidden(file.readAll());
}

void XdgAutostartEntry::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            hostLog(QStringLiteral("launch at login: cannot remove %1").arg(path));
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        hostLog(QStringLiteral("launch at login: cannot create %1").arg(QFileInfo(path).absolutePath()));
        return;
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Brindlewave\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(desktopExecValue(m_executable));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        hostLog(QStringLiteral("launch at login: cannot write %1: %2").arg(path, file.errorString()));
        return;
    }
    const QByteArray bytes = text.toUtf8();
    // The entry is renamed into place only once its bytes are on disk.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0 || !file.commit())
        hostLog(QStringLiteral("launch at login: cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace bw::host
