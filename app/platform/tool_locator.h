#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace bw {

// The command-line tools the client runs. Callers name a tool the way macOS
// does (a bare name or its absolute path); the process runner turns that name
// into the program to start through resolveToolProgram(), so this table is the
// one place that decides where every tool comes from.
enum class Tool {
    Networksetup,
    Scutil,
    Osascript,
    Stat,
    Ps,
    Pgrep,
    Defaults,
    Codesign,
    Xattr,
    Open,
    Route,
    Ifconfig,
    Netstat,
    Sysctl,
    Hdiutil,
    Ditto,
    Ioreg,
    Launchctl,
    Sudo,
    // Programs that behave the same on every system we run on; they are never
    // replaced by the tool directory.
    Perl,
    Sh,
    Bash,
    Mkdir,
    Rm,
    Chmod,
    Id,
};

struct ToolEntry
{
    Tool tool = Tool::Networksetup;
    // The bare name, also the file name inside the tool directory.
    QString name;
    // Where macOS keeps it.
    QString systemPath;
    // False for the programs above that are taken from the system as they are.
    bool relocatable = true;
};

// The deployment setting that points the relocatable tools at a directory:
// the environment variable, else the preference.
inline constexpr const char *kToolDirEnvironmentVariable = "BRINDLEWAVE_TOOL_DIR";
inline constexpr const char *kToolDirPreferenceKey = "client_tool_dir_v1";
// The folder next to the executable that a build for a system without the
// macOS tools uses when neither setting is given.
inline constexpr const char *kBundledToolDirName = "macos-tools";

const QList<ToolEntry> &toolTable();
std::optional<ToolEntry> findTool(const QString &program);

// The tool directory in force; empty means the tools' own system paths.
QString toolDirectory();

// The absolute program for a tool; script builders write this into the
// scripts they generate.
QString toolPath(Tool tool);

// Maps what a caller names to the program to start. A known tool, by bare
// name or system path, goes to its place; with a tool directory in force, any
// other bare name is looked up only inside it, so nothing is ever found on
// the search path by accident. Other paths are returned unchanged.
QString resolveToolProgram(const QString &program);

} // namespace bw
