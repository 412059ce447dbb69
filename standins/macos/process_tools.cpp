// ps, pgrep, sysctl and ioreg answer from the state's process list and
// tables (ps also lists the stand-in tools running now); launchctl and sudo
// record the call and run the command they wrap.

#include "fake_machine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include <unistd.h>

namespace bw::macos_fake {

namespace {

std::string text(const Json &v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Records the call, then becomes the wrapped command, so its exit code and
// streams are the caller's to see. The command runs as the user would: without
// the administrator prompt's elevation flag and without its elevated tools
// first on PATH.
void execWrapped(Invocation &inv, const std::vector<std::string> &command)
{
    inv.extra["exec"] = command;
    inv.log(nullptr);
    ::unsetenv("FAKE_MACOS_ELEVATED");
    if (const char *path = std::getenv("PATH")) {
        const std::string elevated = toolDir() + "/elevated";
        std::string kept;
        std::string rest = path;
        while (true) {
            const size_t colon = rest.find(':');
            const std::string part = rest.substr(0, colon);
            if (part != elevated)
                kept += (kept.empty() ? "" : ":") + part;
            if (colon == std::string::npos)
                break;
            rest = rest.substr(colon + 1);
        }
        ::setenv("PATH", kept.c_str(), 1);
    }
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    inv.err = inv.tool + ": " + command[0] + ": " + std::strerror(errno) + "\n";
    inv.exitCode = 127;
}

} // namespace

void runPs(Invocation &inv)
{
    const Json state = readState();
    if (inv.args == std::vector<std::string>{"-axww", "-o", "pid=", "-o", "command="}) {
        // The whole table: the simulated processes, then the stand-in tools
        // running now, which are live processes here as on a Mac (a delayed
        // or hanging networksetup among them, one a signal can end).
        const auto line = [&inv](long pid, const std::string &command) {
            const std::string number = std::to_string(pid);
            inv.out += std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + " " + command + "\n";
        };
        for (const Json &p : valueAt(state, "/processes", Json::array()))
            line(p.value("pid", 0L), p.value("args", p.value("comm", std::string())));
        for (const auto &[pid, command] : runningTools())
            line(pid, command);
        return;
    }
    if (inv.args != std::vector<std::string>{"-eo", "comm"}) {
        inv.unsupported();
        return;
    }
    inv.out = valueAt(state, "/ps/header", "COMM").get<std::string>() + "\n";
    for (const Json &p : valueAt(state, "/processes", Json::array()))
        inv.out += p.value("comm", std::string()) + "\n";
}

void runPgrep(Invocation &inv)
{
    const auto &a = inv.args;
    std::string pattern;
    if (a.size() == 2 && (a[0] == "-fl" || a[0] == "-lf"))
        pattern = a[1];
    else if (a.size() == 3 && ((a[0] == "-f" && a[1] == "-l") || (a[0] == "-l" && a[1] == "-f")))
        pattern = a[2];
    else {
        inv.unsupported();
        return;
    }
    std::regex re;
    try {
        re = std::regex(pattern, std::regex::extended);
    } catch (const std::regex_error &) {
        inv.err = "pgrep: Cannot compile regular expression `" + pattern + "'\n";
        inv.exitCode = 2;
        return;
    }
    inv.exitCode = 1;
    for (const Json &p : valueAt(readState(), "/processes", Json::array())) {
        const std::string args = p.value("args", p.value("comm", std::string()));
        if (std::regex_search(args, re)) {
            inv.out += text(p.value("pid", Json(0))) + " " + args + "\n";
            inv.exitCode = 0;
        }
    }
}

void runSysctl(Invocation &inv)
{
    const auto &a = inv.args;
    const bool bare = a.size() == 2 && a[0] == "-n";
    if (!bare && a.size() != 1) {
        inv.unsupported();
        return;
    }
    const std::string name = a.back();
    const Json table = valueAt(readState(), "/sysctl", Json::object());
    if (!table.contains(name) || table[name].is_null()) {
        inv.err = "sysctl: unknown oid '" + name + "'\n";
        inv.exitCode = 1;
        return;
    }
    inv.out = (bare ? "" : name + ": ") + text(table[name]) + "\n";
}

void runIoreg(Invocation &inv)
{
    if (inv.args != std::vector<std::string>{"-rd1", "-c", "IOPlatformExpertDevice"}) {
        inv.unsupported();
        return;
    }
    const Json ioreg = valueAt(readState(), "/ioreg", Json::object());
    inv.out = "+-o J314sAP  <class IOPlatformExpertDevice, id 0x100000110, registered, matched, active, busy 0 (0 ms), "
              "retain 39>\n  {\n    \"IOPlatformSerialNumber\" = \"FAKESERIAL01\"\n";
    if (ioreg.contains("IOPlatformUUID") && ioreg["IOPlatformUUID"].is_string())
        inv.out += "    \"IOPlatformUUID\" = \"" + ioreg["IOPlatformUUID"].get<std::string>() + "\"\n";
    inv.out += "  }\n";
}

void runLaunchctl(Invocation &inv)
{
    const auto &a = inv.args;
    if (a.size() < 3 || a[0] != "asuser") {
        inv.unsupported();
        return;
    }
    execWrapped(inv, {a.begin() + 2, a.end()});
}

void runSudo(Invocation &inv)
{
    const auto &a = inv.args;
    if (a.size() < 3 || a[0] != "-u") {
        inv.unsupported();
        return;
    }
    execWrapped(inv, {a.begin() + 2, a.end()});
}

} // namespace bw::macos_fake
