#pragma once

// The simulated Mac the stand-in tools share: one JSON document under a lock,
// an invocation log, scripted faults, and the helpers every tool uses.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace bw::macos_fake {

using Json = nlohmann::ordered_json;

// Where the state lives. MACOS_FAKE_DIR wins; otherwise a "state" folder next
// to the tools, so a plain run of the app finds a machine without set-up.
std::string stateDir();
// The folder holding the stand-ins themselves (the real executable's folder).
std::string toolDir();
bool elevated();

// A fresh machine: a few services, a default route, the usual interfaces.
Json defaultState();

// Runs fn on the state under the lock and writes the state back atomically
// when fn changed it. Several tools run at once, so every read-modify-write
// goes through here.
void editState(const std::function<void(Json &)> &fn);
Json readState();
void replaceState(const Json &state);

// A value at a JSON pointer, or fallback when absent or null.
Json valueAt(const Json &doc, const std::string &pointer, const Json &fallback = nullptr);

struct Invocation
{
    std::string tool;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitCode = 0;
    std::string faultApplied;
    // Extra fields for the log line (osascript puts its script text here).
    Json extra = Json::object();
    long long startMs = 0;
    bool logged = false;

    // Appends the log line now (before an exec or a hang); later calls do nothing.
    void log(const Json &exit);
    // Writes out and err to the standard streams.
    void flush();
    void unsupported();
};

long long nowMs();
// Sleeps until a signal ends the process. Stays one process with default
// dispositions, so TERM, KILL and the perl wrapper's ALRM all end it.
[[noreturn]] void hangForever();

// Applies the first matching fault rule. Returns true when the rule replaced
// the tool's normal behaviour (the outputs and exit code are then set).
bool applyFault(Invocation &inv, Json *ruleOut);
// Output rewrites of a rule that let the normal behaviour run.
void applyOutputRule(Invocation &inv, const Json &rule);

std::string trim(const std::string &s);
bool startsWith(const std::string &s, const std::string &prefix);
bool endsWith(const std::string &s, const std::string &suffix);
std::string joined(const std::vector<std::string> &parts, const std::string &sep);
std::string readFile(const std::string &path, bool *ok = nullptr);

// The tools, each reading its arguments from inv and filling its outputs.
void runNetworksetup(Invocation &inv);
void runScutil(Invocation &inv);
void runRoute(Invocation &inv);
void runIfconfig(Invocation &inv);
void runNetstat(Invocation &inv);
void runPs(Invocation &inv);
void runPgrep(Invocation &inv);
void runSysctl(Invocation &inv);
void runIoreg(Invocation &inv);
void runLaunchctl(Invocation &inv);
void runSudo(Invocation &inv);
void runStat(Invocation &inv);
void runChown(Invocation &inv);
void runChmod(Invocation &inv);
void runXattr(Invocation &inv);
void runDitto(Invocation &inv);
void runCodesign(Invocation &inv);
void runDefaults(Invocation &inv);
void runPlutil(Invocation &inv);
void runOpen(Invocation &inv);
void runHdiutil(Invocation &inv);
void runOsascript(Invocation &inv);

// The scutil --proxy text for a state; networksetup needs it for stale reads.
std::string scutilProxyText(const Json &state);
// Called by networksetup before it changes a proxy setting.
void beforeProxyChange(Json &state);

// Where macOS keeps each tool, and the stand-in (a name in the tool folder)
// that path becomes.
struct ToolPath
{
    const char *macosPath;
    const char *standIn;
};
const std::vector<ToolPath> &macosToolPaths();

// The stand-in tools running now on this simulated machine (started with the
// same state directory), as ps would list them: pid and the command line
// with the tool's macOS path first. This process and ended ones are left out.
std::vector<std::pair<long, std::string>> runningTools();

// "-rwxr-xr-x" for a st_mode.
std::string modeString(unsigned mode);

} // namespace bw::macos_fake
