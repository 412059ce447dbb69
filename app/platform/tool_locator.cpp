#include "platform/tool_locator.h"

#include "platform/paths.h"
#include "platform/preferences.h"

#include <QDir>

namespace bw {

namespace {

QList<ToolEntry> makeTable()
{
    struct Row
    {
        Tool tool;
        const char *name;
        const char *systemPath;
        bool relocatable;
    };
    // clang-format off
    static const Row rows[] = {
        {Tool::Networksetup, "networksetup", "/usr/sbin/networksetup", true},
        {Tool::Scutil,       "scutil",       "/usr/sbin/scutil",       true},
        {Tool::Osascript,    "osascript",    "/usr/bin/osascript",     true},
        {Tool::Stat,         "stat",         "/usr/bin/stat",          true},
        {Tool::Ps,           "ps",           "/bin/ps",                true},
        {Tool::Pgrep,        "pgrep",        "/usr/bin/pgrep",         true},
        {Tool::Defaults,     "defaults",     "/usr/bin/defaults",      true},
        {Tool::Codesign,     "codesign",     "/usr/bin/codesign",      true},
        {Tool::Xattr,        "xattr",        "/usr/bin/xattr",         true},
        {Tool::Open,         "open",         "/usr/bin/open",          true},
        {Tool::Route,        "route",        "/sbin/route",            true},
        {Tool::Ifconfig,     "ifconfig",     "/sbin/ifconfig",         true},
        {Tool::Netstat,      "netstat",      "/usr/sbin/netstat",      true},
        {Tool::Sysctl,       "sysctl",       "/usr/sbin/sysctl",       true},
        {Tool::Hdiutil,      "hdiutil",      "/usr/bin/hdiutil",       true},
        {Tool::Ditto,        "ditto",        "/usr/bin/ditto",         true},
        {Tool::Ioreg,        "ioreg",        "/usr/sbin/ioreg",        true},
        {Tool::Launchctl,    "launchctl",    "/bin/launchctl",         true},
        {Tool::Sudo,         "sudo",         "/usr/bin/sudo",          true},
        {Tool::Perl,         "perl",         "/usr/bin/perl",          false},
        {Tool::Sh,           "sh",           "/bin/sh",                false},
        {Tool::Bash,         "bash",         "/bin/bash",              false},
        {Tool::Mkdir,        "mkdir",        "/bin/mkdir",             false},
        {Tool::Rm,           "rm",           "/bin/rm",                false},
        {Tool::Chmod,        "chmod",        "/bin/chmod",             false},
        {Tool::Id,           "id",           "/usr/bin/id",            false},
    };
    // clang-format on
    QList<ToolEntry> table;
    for (const Row &row : rows)
        table.append({row.tool, QString::fromLatin1(row.name), QString::fromLatin1(row.systemPath), row.relocatable});
    return table;
}

QString defaultToolDirectory()
{
#if defined(__APPLE__)
    return {};
#else
    // Without the macOS tools, the stand-ins built next to the executable
    // serve, so the app works without any setting.
    return QDir(Paths::executableDir()).filePath(QString::fromLatin1(kBundledToolDirName));
#endif
}

} // namespace

const QList<ToolEntry> &toolTable()
{
    static const QList<ToolEntry> table = makeTable();
    return table;
}

std::optional<ToolEntry> findTool(const QString &program)
{
    for (const ToolEntry &entry : toolTable())
        if (program == entry.name || program == entry.systemPath)
            return entry;
    return std::nullopt;
}

QString toolDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable(kToolDirEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromPreference = preferences().getString(QString::fromLatin1(kToolDirPreferenceKey)).value_or(QString());
    if (!fromPreference.isEmpty())
        return fromPreference;
    return defaultToolDirectory();
}

QString toolPath(Tool tool)
{
    for (const ToolEntry &entry : toolTable()) {
        if (entry.tool != tool)
            continue;
        const QString dir = entry.relocatable ? toolDirectory() : QString();
        return dir.isEmpty() ? entry.systemPath : QDir(dir).filePath(entry.name);
    }
    return {};
}

QString resolveToolProgram(const QString &program)
{
    if (const auto entry = findTool(program))
        return toolPath(entry->tool);
    if (program.isEmpty() || program.contains(QLatin1Char('/')))
        return program;
    const QString dir = toolDirectory();
    return dir.isEmpty() ? program : QDir(dir).filePath(program);
}

} // namespace bw
