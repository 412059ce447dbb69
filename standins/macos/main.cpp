// One program behind every stand-in macOS tool: it looks at the name it was
// started under (or, as "macos-fake TOOL ...", at its first argument).
// "macos-fake ctl ..." seeds, reads and resets the simulated machine.

#include "fake_machine.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

#include <unistd.h>

using namespace bw::macos_fake;

namespace {

using Handler = void (*)(Invocation &);

// Keys are the bare tool names main looks up after cutting the directory off argv[0]. A name
// without an entry here ends in usage(), so a new handler has to be added to this table before it
// can be started.
const std::map<std::string, Handler> &tools()
{
    static const std::map<std::string, Handler> table = {
        {"networksetup", runNetworksetup},
        {"scutil", runScutil},
        {"route", runRoute},
        {"ifconfig", runIfconfig},
        {"netstat", runNetstat},
        {"ps", runPs},
        {"pgrep", runPgrep},
        {"sysctl", runSysctl},
        {"ioreg", runIoreg},
        {"launchctl", runLaunchctl},
        {"sudo", runSudo},
        {"stat", runStat},
        {"chown", runChown},
        {"chmod", runChmod},
        {"xattr", runXattr},
        {"ditto", runDitto},
        {"codesign", runCodesign},
        {"defaults", runDefaults},
        {"plutil", runPlutil},
        {"open", runOpen},
        {"hdiutil", runHdiutil},
        {"osascript", runOsascript},
    };
    return table;
}

int usage()
{
    std::cerr << "usage: macos-fake ctl reset|get [POINTER]|set POINTER JSON|put|fault JSON|log|clear-log|dir\n"
                 "       macos-fake TOOL [ARGS...]   (or start it under the tool's name)\n";
    return 64;
}

// Each command tests its exact argument count, so a known command with too few or too many
// arguments falls through to usage() at the end. Exceptions from JSON parsing, pointers or state
// access become a message and exit code 1. These commands return before main builds an Invocation,
// so they are neither logged nor subject to faults.
int control(const std::vector<std::string> &args)
{
    if (args.empty())
        return usage();
    const std::string &cmd = args[0];
    try {
        if (cmd == "reset" && args.size() == 1) {
            replaceState(defaultState());
            return 0;
        }
        if (cmd == "get" && args.size() <= 2) {
            const Json state = readState();
            // at() throws for an absent pointer, so a missing value is an error with exit code 1,
            // while a stored null prints as null.
            const Json value = args.size() == 2 ? state.at(Json::json_pointer(args[1])) : state;
            std::cout << value.dump(2) << "\n";
            return 0;
        }
        if (cmd == "set" && args.size() == 3) {
            // Parsed before editState, so malformed JSON leaves the state untouched. A string
            // value needs its JSON quotes.
            const Json value = Json::parse(args[2]);
            // Missing parents are created on the way: "set /a/b 5" on a state without "a" gives
            // {"a":{"b":5}}.
            editState([&](Json &state) { state[Json::json_pointer(args[1])] = value; });
            return 0;
        }
        if (cmd == "put" && args.size() == 1) {
            const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
            replaceState(Json::parse(text));
            return 0;
        }
        if (cmd == "fault" && args.size() == 2) {
            const Json rule = Json::parse(args[1]);
            // Rules are tried in order and the first match wins, so a rule appended here yields to
            // an earlier one that matches the same call.
            editState([&](Json &state) { state["faults"].push_back(rule); });
            return 0;
        }
        if (cmd == "log" && args.size() == 1) {
            std::cout << readFile(stateDir() + "/invocations.jsonl");
            return 0;
        }
        // The result of unlink is ignored, so clearing a log that does not exist also succeeds.
        if (cmd == "clear-log" && args.size() == 1) {
            ::unlink((stateDir() + "/invocations.jsonl").c_str());
            return 0;
        }
        if (cmd == "dir" && args.size() == 1) {
            std::cout << stateDir() << "\n";
            return 0;
        }
    } catch (const std::exception &e) {
        std::cerr << "macos-fake ctl: " << e.what() << "\n";
        return 1;
    }
    return usage();
}

} // namespace

int main(int argc, char **argv)
{
    std::string name = argv[0];
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (name == "macos-fake") {
        if (args.empty())
            return usage();
        if (args[0] == "ctl")
            return control({args.begin() + 1, args.end()});
        // Shifts the tool name out, so "macos-fake stat -f %Su x" reaches runStat with the same
        // three arguments as "stat -f %Su x".
        name = args[0];
        args.erase(args.begin());
    }
    const auto tool = tools().find(name);
    if (tool == tools().end())
        return usage();

    Invocation inv;
    inv.tool = name;
    inv.args = args;
    inv.startMs = nowMs();
    try {
        Json rule;
        // True means the rule already set the outputs and exit code, so the handler is skipped. On
        // false, rule is an object only if a matching rule wants the normal output rewritten,
        // which has to wait until the handler has filled it.
        if (!applyFault(inv, &rule)) {
            tool->second(inv);
            if (rule.is_object())
                applyOutputRule(inv, rule);
        }
    } catch (const std::exception &e) {
        // Appended, so error text the handler produced before throwing is kept.
        inv.err += std::string("fake ") + name + ": " + e.what() + "\n";
        inv.exitCode = 70;
    }
    inv.flush();
    // Does nothing if the line was already written, as when execReal logged before an exec that
    // then failed.
    inv.log(inv.exitCode);
    return inv.exitCode;
}
