/*
 * Keeps the simulated machine in one JSON document, state.json in the state directory, and gives
 * the tools their common ways to read and change it. Changes go through editState, which loads,
 * calls back and saves under one lock, while readState returns a copy that can be outdated as soon
 * as the lock is gone. A run is carried in an Invocation: applyFault may fill it in place of the
 * tool's own work, applyOutputRule adjusts its output afterwards, and flush and log report it.
 * Because log records the output sizes, it belongs after the output is complete, except when the
 * process is about to hang or die.
 */
#include "fake_machine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bw::macos_fake {

std::string toolDir()
{
    std::error_code ec;
    // The link leads to the real binary, so a tool started through a symbolic link still finds the
    // folder of the program itself.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

std::string stateDir()
{
    // A variable that is set but empty counts as unset; stateDirOf applies the same rule to other
    // processes.
    if (const char *dir = std::getenv("MACOS_FAKE_DIR"); dir && *dir)
        return dir;
    return toolDir() + "/state";
}

bool elevated()
{
    const char *flag = std::getenv("FAKE_MACOS_ELEVATED");
    return flag && std::string(flag) == "1";
}

namespace {

Json service(const std::string &name, const std::string &device, bool enabled)
{
    // The same empty proxy is copied into web, secure and socks, so a new service starts with all
    // three switched off.
    const Json proxy = {{"server", ""}, {"port", 0}, {"enabled", false}, {"auth", false}};
    return {{"name", name},
            {"enabled", enabled},
            {"hardwarePort", name},
            {"device", device},
            {"web", proxy},
            {"secure", proxy},
            {"socks", proxy},
            {"autoProxy", {{"url", ""}, {"enabled", false}}},
            {"autoDiscovery", false},
            {"bypass", Json::array({"*.local", "169.254/16"})},
            {"dns", Json::array()}};
}

std::string statePath()
{
    return stateDir() + "/state.json";
}

// An exclusive flock on a side file; the state itself is replaced by rename,
// so readers never see half a document.
class StateLock
{
public:
    // The lock is on a separate file because saving replaces state.json by rename: a lock on the
    // old file would not stop a process that opens the new one. The folder is created first, since
    // open makes only the file.
    StateLock()
    {
        std::error_code ec;
        fs::create_directories(stateDir(), ec);
        // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise
        // hold the lock on.
        m_fd = ::open((stateDir() + "/state.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~StateLock()
    {
        // Closing the only descriptor also releases the lock.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

private:
    int m_fd = -1;
};

// A missing, blank or unparsable file gives the default state. A file that parses is used as it
// is, without merging in defaults, so keys may be absent and readers need fallbacks. The caller
// holds the lock.
Json loadUnlocked()
{
    bool ok = false;
    const std::string text = readFile(statePath(), &ok);
    if (!ok || trim(text).empty())
        return defaultState();
    Json state = Json::parse(text, nullptr, false);
    return state.is_discarded() ? defaultState() : state;
}

void saveUnlocked(const Json &state)
{
    // The temporary file sits beside the target, so the rename stays within one filesystem and
    // replaces it in a single step. The inner block closes the stream, and so writes everything
    // out, before the rename.
    const std::string tmp = statePath() + ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << state.dump(2) << '\n';
    }
    std::error_code ec;
    fs::rename(tmp, statePath(), ec);
}

} // namespace

Json defaultState()
{
    // A null marks a setting as not given, which valueAt treats like an absent key. Faults, mounts
    // and images start empty, so an untouched machine runs without planned failures.
    return {
        {"network",
         {{"header", true},
          {"services",
           Json::array({service("Wi-Fi", "en0", true), service("Thunderbolt Bridge", "bridge0", true),
                        service("Bluetooth PAN", "en6", false)})},
          {"defaultRoute", {{"interface", "en0"}, {"gateway", "192.168.1.1"}}},
          {"primary", nullptr},
          {"setEnablesState", true},
          {"adminRequired",
           {{"proxyServer", false}, {"proxyState", false}, {"autoProxyState", false}, {"bypass", false},
            {"dns", false}}}}},
        {"scutil", {{"override", nullptr}, {"frozen", false}, {"staleReads", 0}, {"minimal", false}}},
        {"files", Json::object()},
        {"quarantine", Json::array()},
        {"codesign", Json::object()},
        {"processes", Json::array()},
        {"ps", {{"header", "COMM"}}},
        {"images", Json::object()},
        {"mounts", Json::object()},
        {"volumesRoot", nullptr},
        {"defaults", {{"domains", Json::array()}}},
        {"ifconfig", {{"interfaces", Json::array({"lo0", "en0", "utun0", "utun1"})}}},
        {"sysctl", {{"hw.optional.arm64", "1"}}},
        {"ioreg", {{"IOPlatformUUID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}}},
        {"netstat", {{"mode", "macos"}, {"listeners", Json::array()}, {"crlf", false}}},
        {"osascript", {{"mode", "authorize"}, {"queue", Json::array()}, {"failStderr", nullptr}}},
        {"open", {{"mode", "record"}, {"failFirst", 0}}},
        {"identity", {{"user", "tester"}, {"group", "staff"}, {"uid", 501}}},
        {"faults", Json::array()},
    };
}

void editState(const std::function<void(Json &)> &fn)
{
    // The callback must use the document it is given and not call editState, readState or
    // replaceState: each opens the lock file anew, and flock would then wait for the lock this
    // very process holds.
    StateLock lock;
    Json state = loadUnlocked();
    const std::string before = state.dump();
    fn(state);
    // Comparing the text before and after avoids rewriting the file when the callback only looked
    // something up.
    if (state.dump() != before)
        saveUnlocked(state);
}

Json readState()
{
    StateLock lock;
    return loadUnlocked();
}

// Overwrites the document without loading the old one; the lock only keeps it from landing in the
// middle of another edit.
void replaceState(const Json &state)
{
    StateLock lock;
    saveUnlocked(state);
}

Json valueAt(const Json &doc, const std::string &pointer, const Json &fallback)
{
    try {
        const Json::json_pointer ptr(pointer);
        // Absent keys, nulls and malformed pointers all end in the fallback. A value of the wrong
        // type is returned as it is, so callers still have to check or convert it.
        if (!doc.contains(ptr))
            return fallback;
        const Json &value = doc.at(ptr);
        return value.is_null() ? fallback : value;
    } catch (const Json::exception &) {
        return fallback;
    }
}

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void hangForever()
{
    // pause returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

void Invocation::log(const Json &exit)
{
    // Only the first call writes a line. Paths that hang or raise a signal log early with a null
    // exit, and a later call then adds nothing.
    if (logged)
        return;
    logged = true;
    char cwd[4096] = {0};
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    Json line = {{"ts_ms", startMs},
                 {"tool", tool},
                 {"argv", args},
                 {"cwd", cwd},
                 {"pid", ::getpid()},
                 {"ppid", ::getppid()},
                 {"uid", ::getuid()},
                 {"elevated", elevated()},
                 {"exit", exit},
                 {"duration_ms", nowMs() - startMs},
                 {"fault_applied", faultApplied.empty() ? Json(nullptr) : Json(faultApplied)},
                 {"stdout_bytes", out.size()},
                 {"stderr_bytes", err.size()}};
    // Extra fields are merged last, so one with the same name replaces a standard field.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        line[it.key()] = it.value();
    std::error_code ec;
    fs::create_directories(stateDir(), ec);
    // One write per line on an O_APPEND descriptor keeps parallel runs from
    // interleaving their lines.
    const std::string text = line.dump() + "\n";
    const int fd = ::open((stateDir() + "/invocations.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
}

namespace {

void writeAll(int fd, const std::string &data)
{
    // write may accept only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error ends the output without a report.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool matchesRule(const Invocation &inv, const Json &rule)
{
    // A rule without a tool compares as an empty name and so matches no named tool.
    if (rule.value("tool", std::string()) != inv.tool)
        return false;
    if (rule.contains("elevated") && rule["elevated"].is_boolean() && rule["elevated"].get<bool>() != elevated())
        return false;
    if (rule.contains("args") && rule["args"].is_array()) {
        const Json &pattern = rule["args"];
        size_t i = 0;
        for (; i < pattern.size(); ++i) {
            const std::string p = pattern[i].is_string() ? pattern[i].get<std::string>() : pattern[i].dump();
            // "*" stands for exactly one argument, and "**" accepts whatever is left, even
            // nothing. ["attach", "*"] matches "attach a.dmg" but not "attach a.dmg -plist", while
            // ["attach", "**"] matches both.
            if (p == "**")
                return true;
            if (i >= inv.args.size() || (p != "*" && p != inv.args[i]))
                return false;
        }
        // Without "**" the counts have to agree, so arguments beyond the pattern are a mismatch.
        if (i != inv.args.size())
            return false;
    }
    if (rule.contains("regex") && rule["regex"].is_string()) {
        try {
            const std::regex re(rule["regex"].get<std::string>(), std::regex::extended);
            // Arguments are joined with the control character 0x1F, which lets a pattern tell the
            // border between two arguments from a blank inside one. An invalid expression matches
            // nothing.
            if (!std::regex_search(joined(inv.args, "\x1f"), re))
                return false;
        } catch (const std::regex_error &) {
            return false;
        }
    }
    return true;
}

} // namespace

void Invocation::flush()
{
    writeAll(1, out);
    writeAll(2, err);
}

void Invocation::unsupported()
{
    // Only fills in the result and does not end the run, so callers have to return right after it.
    err = "fake " + tool + ": unsupported arguments: " + joined(args, " ") + "\n";
    exitCode = 64;
}

// Returns true when the rule has produced the whole result and the tool must not do its own work.
// On false the tool runs; *ruleOut is written only if a rule matched, so that its output part can
// be applied afterwards.
bool applyFault(Invocation &inv, Json *ruleOut)
{
    Json rule;
    editState([&](Json &state) {
        if (!state.contains("faults") || !state["faults"].is_array())
            return;
        Json &faults = state["faults"];
        // The first matching rule in the list wins. Picking it and counting it down happen in one
        // edit, so parallel runs cannot share one use.
        for (size_t i = 0; i < faults.size(); ++i) {
            if (!faults[i].is_object() || !matchesRule(inv, faults[i]))
                continue;
            rule = faults[i];
            if (rule.contains("times") && rule["times"].is_number_integer()) {
                // With times 2 the first match stores 1 and the second removes the rule. A rule
                // without times stays for good.
                const int left = rule["times"].get<int>() - 1;
                if (left <= 0)
                    faults.erase(i);
                else
                    faults[i]["times"] = left;
            }
            return;
        }
    });
    if (rule.is_null())
        return false;
    *ruleOut = rule;

    std::string applied;
    // The wait comes after the edit has released the lock, so a delayed or hanging tool does not
    // block the others. A delay can be combined with the outcomes below, whose name then replaces
    // "delay" in the log.
    if (rule.contains("delay_ms") && rule["delay_ms"].is_number()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rule["delay_ms"].get<long long>()));
        applied = "delay";
    }
    if (rule.value("hang", false)) {
        inv.faultApplied = "hang";
        inv.log(nullptr);
        hangForever();
    }
    if (rule.contains("signal") && rule["signal"].is_number_integer()) {
        inv.faultApplied = "signal";
        inv.log(nullptr);
        // Restoring the default action lets the signal end the process even if a handler was
        // installed or it was ignored. A signal that does not end it by default falls through to
        // hangForever.
        const int sig = rule["signal"].get<int>();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        hangForever();
    }
    if (rule.contains("garbage")) {
        inv.faultApplied = "garbage";
        inv.out = rule["garbage"].is_string() ? rule["garbage"].get<std::string>() : rule["garbage"].dump();
        inv.exitCode = rule.value("exit", 0);
        return true;
    }
    if (rule.contains("exit") && rule["exit"].is_number_integer()) {
        inv.faultApplied = "exit";
        inv.exitCode = rule["exit"].get<int>();
        inv.out = rule.value("stdout", std::string());
        inv.err = rule.value("stderr", std::string());
        return true;
    }
    if (rule.value("no_effect", false)) {
        inv.faultApplied = "no_effect";
        inv.exitCode = 0;
        inv.out = rule.value("stdout", std::string());
        inv.err = rule.value("stderr", std::string());
        return true;
    }
    // What remains is a rule that only delays or changes output, so the tool still does its work.
    inv.faultApplied = applied.empty() ? "output" : applied;
    return false;
}

// Only string values count, and a missing key leaves that stream alone. Without append, an empty
// string clears what the tool printed.
void applyOutputRule(Invocation &inv, const Json &rule)
{
    const bool append = rule.value("append", false);
    if (rule.contains("stdout") && rule["stdout"].is_string())
        inv.out = append ? inv.out + rule["stdout"].get<std::string>() : rule["stdout"].get<std::string>();
    if (rule.contains("stderr") && rule["stderr"].is_string())
        inv.err = append ? inv.err + rule["stderr"].get<std::string>() : rule["stderr"].get<std::string>();
}

std::string trim(const std::string &s)
{
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    const auto end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

bool startsWith(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string &s, const std::string &suffix)
{
    // The length test must come first: for a shorter string the subtraction would wrap around and
    // compare would throw.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string joined(const std::vector<std::string> &parts, const std::string &sep)
{
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            result += sep;
        result += parts[i];
    }
    return result;
}

std::string readFile(const std::string &path, bool *ok)
{
    std::ifstream in(path, std::ios::binary);
    // *ok is the only way to tell a file that could not be opened from an empty one; both return
    // an empty string. It may be null when that does not matter.
    if (ok)
        *ok = bool(in);
    if (!in)
        return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

const std::vector<ToolPath> &macosToolPaths()
{
    // clang-format off
    static const std::vector<ToolPath> paths = {
        {"/usr/sbin/networksetup", "networksetup"}, {"/usr/sbin/scutil", "scutil"},
        {"/usr/bin/osascript", "osascript"},        {"/usr/bin/open", "open"},
        {"/usr/bin/codesign", "codesign"},          {"/usr/bin/xattr", "xattr"},
        {"/usr/bin/ditto", "ditto"},                {"/usr/bin/defaults", "defaults"},
        {"/usr/bin/hdiutil", "hdiutil"},            {"/bin/launchctl", "launchctl"},
        {"/usr/bin/sudo", "sudo"},                  {"/usr/sbin/chown", "elevated/chown"},
        {"/bin/chmod", "elevated/chmod"},           {"/sbin/ifconfig", "ifconfig"},
        {"/usr/sbin/ioreg", "ioreg"},               {"/usr/bin/stat", "stat"},
        {"/bin/ps", "ps"},                          {"/usr/bin/pgrep", "pgrep"},
        {"/usr/sbin/netstat", "netstat"},           {"/sbin/route", "route"},
        {"/usr/sbin/sysctl", "sysctl"},
    };
    // clang-format on
    return paths;
}

namespace {

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> nulSeparated(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The closing NUL adds no empty part, but empty arguments in between are kept: "a", NUL, NUL,
    // "b", NUL gives "a", "" and "b".
    while (start < text.size()) {
        const size_t end = text.find('\0', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// The state directory a running stand-in reads, by its environment.
std::optional<std::string> stateDirOf(const std::string &proc)
{
    bool ok = false;
    // An unreadable environment gives no answer, and runningTools then skips the process instead
    // of assuming the default folder.
    const std::string environ = readFile(proc + "/environ", &ok);
    if (!ok)
        return std::nullopt;
    for (const std::string &entry : nulSeparated(environ))
        if (startsWith(entry, "MACOS_FAKE_DIR=") && entry.size() > 15)
            return entry.substr(15);
    return toolDir() + "/state";
}

} // namespace

// Finds other live processes that run this same executable on the same state directory, and
// returns each pid with the command line it would have on macOS. Processes that vanish during the
// scan fail one of the reads and are skipped.
std::vector<std::pair<long, std::string>> runningTools()
{
    std::vector<std::pair<long, std::string>> tools;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return tools;
    // Both directories are brought to canonical form, so different spellings of one folder compare
    // equal.
    const fs::path machine = fs::weakly_canonical(stateDir(), ec);
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const long pid = std::stol(name);
        if (pid == ::getpid())
            continue;
        const std::string proc = entry.path().string();
        std::error_code linkError;
        // A process that has ended (a zombie) has no executable to read.
        if (fs::read_symlink(proc + "/exe", linkError) != self || linkError)
            continue;
        const std::string stat = readFile(proc + "/stat");
        // The state letter stands two characters after the parenthesis that closes the process
        // name. The last one is searched for because the name may hold parentheses itself, as in
        // "12 (a) b) S".
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        const std::optional<std::string> dir = stateDirOf(proc);
        std::error_code dirError;
        if (!dir || fs::weakly_canonical(*dir, dirError) != machine)
            continue;
        std::vector<std::string> argv = nulSeparated(readFile(proc + "/cmdline"));
        if (argv.empty())
            continue;
        std::string tool = baseName(argv[0]);
        argv.erase(argv.begin());
        // A tool is started either under its own name or as "macos-fake TOOL ...". Thus
        // "macos-fake open -n X" is listed as "/usr/bin/open -n X", while ctl is no macOS tool and
        // is left out.
        if (tool == "macos-fake") {
            if (argv.empty() || argv[0] == "ctl")
                continue;
            tool = argv[0];
            argv.erase(argv.begin());
        }
        std::string command;
        for (const ToolPath &path : macosToolPaths())
            if (baseName(path.standIn) == tool)
                command = path.macosPath;
        if (command.empty())
            continue;
        for (const std::string &arg : argv)
            command += " " + arg;
        tools.emplace_back(pid, command);
    }
    return tools;
}

std::string modeString(unsigned mode)
{
    std::string s(10, '-');
    if (S_ISDIR(mode))
        s[0] = 'd';
    else if (S_ISLNK(mode))
        s[0] = 'l';
    else if (S_ISCHR(mode))
        s[0] = 'c';
    else if (S_ISBLK(mode))
        s[0] = 'b';
    else if (S_ISFIFO(mode))
        s[0] = 'p';
    else if (S_ISSOCK(mode))
        s[0] = 's';
    const char *rwx = "rwxrwxrwx";
    // Bit 0400 >> i belongs to character i + 1, after the file type: 0100755 gives "-rwxr-xr-x".
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i))
            s[i + 1] = rwx[i];
    // The special bits overwrite an execute position, so they come after the loop. A lowercase
    // letter means the execute bit is set as well: 04755 on a plain file gives "-rwsr-xr-x", and
    // 04644 gives "-rwSr--r--".
    if (mode & S_ISUID)
        s[3] = (mode & S_IXUSR) ? 's' : 'S';
    if (mode & S_ISGID)
        s[6] = (mode & S_IXGRP) ? 's' : 'S';
    if (mode & S_ISVTX)
        s[9] = (mode & S_IXOTH) ? 't' : 'T';
    return s;
}

} // namespace bw::macos_fake
