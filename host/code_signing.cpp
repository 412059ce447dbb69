/*
 * Asks the codesign tool how a process's executable is signed and turns its printed text into a
 * SigningIdentity. staticSigning looks up the path of the pid, finds the tool, runs it and hands
 * the output to parseCodesignDisplay. A step that fails ends the work with its own status text and
 * no team, identifier or hash.
 */
#include "code_signing.h"

#include "platform/tool_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace bw::host {

QString noGuest(int code)
{
    return QStringLiteral("no_guest(OSStatus=%1)").arg(code);
}

QString noStatic(int code)
{
    return QStringLiteral("no_static(OSStatus=%1)").arg(code);
}

QString noInfo(int code)
{
    return QStringLiteral("no_info(OSStatus=%1)").arg(code);
}

QString cdhashText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

SigningIdentity parseCodesignDisplay(const QByteArray &output)
{
    SigningIdentity out;
    for (const QByteArray &raw : output.split('\n')) {
        const QByteArray line = raw.trimmed();
        // startsWith keeps "TeamIdentifier=" lines out of this branch; 11 is the length of the
        // prefix, as 15 and 7 are below.
        if (line.startsWith("Identifier=")) {
            out.ident = QString::fromUtf8(line.mid(11));
        } else if (line.startsWith("TeamIdentifier=")) {
            const QByteArray team = line.mid(15);
            if (!team.isEmpty() && team != "not set")
                out.team = QString::fromUtf8(team);
        } else if (line.startsWith("CDHash=")) {
            const QByteArray hex = line.mid(7);
            // "ab-cd" decodes to the bytes of "abcd", and "abc" to those of "0abc"; neither gives
            // back its own text, so both are refused.
            const QByteArray bytes = QByteArray::fromHex(hex);
            // Only a whole hex text counts; fromHex skips what it cannot read.
            if (!bytes.isEmpty() && bytes.toHex() == hex.toLower())
                out.cdhash = cdhashText(bytes);
        }
    }
    out.status = out.ident || out.team || out.cdhash ? QStringLiteral("ok") : noInfo(0);
    return out;
}

CodesignToolSigning::CodesignToolSigning(ProcessTable &table, QString toolDir, int timeoutMs)
    : m_table(table), m_toolDir(std::move(toolDir)), m_timeoutMs(timeoutMs)
{
}

QString CodesignToolSigning::defaultToolDir()
{
    // As App's tool locator finds the stand-ins: the setting, else the folder beside the executable.
    const QString env = qEnvironmentVariable(kToolDirEnvironmentVariable);
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kBundledToolDirName));
}

// Blocks the caller: starting, finishing and ending after a kill may each take m_timeoutMs, about
// 3 seconds in all by default.
SigningIdentity CodesignToolSigning::staticSigning(int pid)
{
    const PathRead exe = m_table.path(pid);
    if (exe.path.isEmpty())
        return {noGuest(kSignNoSuchProcess), {}, {}, {}};
    const QString tool =
        QDir(m_toolDir.isEmpty() ? defaultToolDir() : m_toolDir).filePath(QStringLiteral("codesign"));
    if (!QFileInfo(tool).isExecutable())
        return {noStatic(kSignToolFailed), {}, {}, {}};
    QProcess run;
    // codesign prints its display on standard error, so both outputs are read as one.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(tool, {QStringLiteral("-dv"), QStringLiteral("--verbose=4"), exe.path});
    if (!run.waitForStarted(m_timeoutMs))
        return {noStatic(kSignToolFailed), {}, {}, {}};
    if (!run.waitForFinished(m_timeoutMs)) {
        run.kill();
        run.waitForFinished(m_timeoutMs);
        return {noStatic(kSignToolFailed), {}, {}, {}};
    }
    const QByteArray output = run.readAll();
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        if (output.contains("not signed"))
            return {noInfo(kSignUnsigned), {}, {}, {}};
        // The executable can vanish between the path lookup and the run; that gets the same status
        // as a process that is gone.
        if (output.contains("No such file"))
            return {noGuest(kSignNoSuchProcess), {}, {}, {}};
        return {noStatic(kSignToolFailed), {}, {}, {}};
    }
    SigningIdentity parsed = parseCodesignDisplay(output);
    // Replaces the parser's own no_info code of 0, given when no known field was seen.
    if (parsed.status != QLatin1String("ok"))
        return {noInfo(kSignUnsigned), {}, {}, {}};
    return parsed;
}

} // namespace bw::host
