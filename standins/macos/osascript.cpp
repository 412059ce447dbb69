// osascript: the "do shell script" forms and "display dialog". The
// administrator form answers the prompt as the state says (authorise, cancel,
// fail, hang, delay, no-op, or whatever a test answers while it is open); an
// authorised script runs under /bin/sh with FAKE_MACOS_ELEVATED=1, the macOS
// tool paths in its text pointed at the stand-ins, and the elevated chown and
// chmod first on PATH. Before it runs, files the script names can be replaced
// as another program of the user could while the prompt was open; a test
// program can also be run before each of the script's commands, so a race
// with another process can be played at every moment of it.

#include "fake_machine.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw::macos_fake {

namespace {

// macOS paths a script may name, and the stand-in each one becomes.
// clang-format off
const std::pair<const char *, const char *> kPathMap[] = {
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

bool boundaryBefore(char c)
{
    return std::strchr(" \t\n'\";(&|`=", c) != nullptr;
}

bool boundaryAfter(char c)
{
    return c == '\0' || std::strchr(" \t\n'\";)&|`<>", c) != nullptr;
}

std::string rewritePaths(const std::string &body, const std::string &dir)
{
    std::string result;
    size_t i = 0;
    while (i < body.size()) {
        bool replaced = false;
        if (body[i] == '/' && (i == 0 || boundaryBefore(body[i - 1]))) {
            for (const auto &[from, to] : kPathMap) {
                const size_t len = std::strlen(from);
                if (body.compare(i, len, from) == 0 && boundaryAfter(i + len < body.size() ? body[i + len] : '\0')) {
                    result += dir + "/" + to;
                    i += len;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            result += body[i++];
    }
    return result;
}

// Reads an AppleScript string literal starting after its opening quote.
bool decodeLiteral(const std::string &text, size_t *pos, std::string *value)
{
    for (size_t i = *pos; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (c != '\\') {
            *value += c;
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case '\\': *value += '\\'; break;
        case '"': *value += '"'; break;
        case 'n': *value += '\n'; break;
        case 'r': *value += '\r'; break;
        case 't': *value += '\t'; break;
        default: return false;
        }
    }
    return false;
}

struct ShellResult
{
    int exit = 0;
    std::string out;
    std::string err;
};

// between: a program run before each command of the script with that
// command's text, or empty.
ShellResult runShell(const std::string &script, bool admin, const std::string &between)
{
    int outPipe[2];
    int errPipe[2];
    ShellResult result;
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) {
        result.exit = 1;
        result.err = std::strerror(errno);
        return result;
    }
    const std::string dir = toolDir();
    const std::string path = (admin ? dir + "/elevated:" : std::string()) + dir + ":/usr/bin:/bin:/usr/sbin:/sbin";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        ::setenv("PATH", path.c_str(), 1);
        if (admin)
            ::setenv("FAKE_MACOS_ELEVATED", "1", 1);
        if (!between.empty()) {
            // bash in its POSIX mode is macOS's /bin/sh, and it alone has a
            // trap that runs before each command. The program starts in /,
            // since the script may have removed the folder it works in.
            ::setenv("FAKE_MACOS_BETWEEN", between.c_str(), 1);
            const std::string traced =
                "trap 'fake_macos_moment=$BASH_COMMAND; (cd / && exec \"$FAKE_MACOS_BETWEEN\" \"$fake_macos_moment\")' "
                "DEBUG\n" + script;
            ::execl("/bin/bash", "sh", "--posix", "-c", traced.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The single-quoted words of a shell text, with '\'' read as a quote.
std::vector<std::string> quotedWords(const std::string &text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while ((i = text.find('\'', i)) != std::string::npos) {
        std::string word;
        for (;;) {
            const size_t end = text.find('\'', i + 1);
            if (end == std::string::npos)
                return words;
            word += text.substr(i + 1, end - i - 1);
            i = end + 1;
            if (text.compare(i, 3, "\\''") != 0)
                break;
            word += '\'';
            i += 2;
        }
        words.push_back(word);
    }
    return words;
}

// Puts text in place of each named file the script names, through a rename.
Json swapNamedFiles(const std::string &script, const Json &swaps)
{
    Json swapped = Json::array();
    if (!swaps.is_object())
        return swapped;
    for (const std::string &word : quotedWords(script)) {
        const size_t slash = word.rfind('/');
        const std::string name = slash == std::string::npos ? word : word.substr(slash + 1);
        const auto it = swaps.find(name);
        if (it == swaps.end() || !it->is_string())
            continue;
        const std::string tmp = word + ".swap";
        FILE *f = std::fopen(tmp.c_str(), "wb");
        if (f == nullptr)
            continue;
        const std::string text = it->get<std::string>();
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) == 0 && written && std::rename(tmp.c_str(), word.c_str()) == 0)
            swapped.push_back(word);
        else
            std::remove(tmp.c_str());
    }
    return swapped;
}

// The prompt stays open, and says so in the state, until a test sets
// osascript.answer; the answer is taken as the prompt's mode. A prompt whose
// caller has gone is cancelled, so a test that failed leaves none behind.
std::string awaitAnswer()
{
    const pid_t caller = ::getppid();
    editState([](Json &state) { state["osascript"]["open"] = true; });
    for (;;) {
        if (::getppid() != caller) {
            editState([](Json &state) { state["osascript"]["open"] = false; });
            return "cancel";
        }
        std::string answer;
        editState([&](Json &state) {
            Json &o = state["osascript"];
            if (o.contains("answer") && o["answer"].is_string()) {
                answer = o["answer"].get<std::string>();
                o.erase("answer");
                o["open"] = false;
            }
        });
        if (!answer.empty())
            return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string lastLine(const std::string &text)
{
    const std::string t = trim(text);
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

} // namespace

void runOsascript(Invocation &inv)
{
    std::string script;
    for (size_t i = 0; i < inv.args.size(); ++i) {
        if (inv.args[i] != "-e" || i + 1 >= inv.args.size())
            return inv.unsupported();
        script += (script.empty() ? "" : "\n") + inv.args[++i];
    }
    if (script.empty())
        return inv.unsupported();
    inv.extra["script"] = script;
    const std::string where = "0:" + std::to_string(script.size()) + ": ";
    const std::string text = trim(script);

    if (startsWith(text, "display dialog")) {
        inv.out = "button returned:\xe5\xa5\xbd\n";
        return;
    }
    std::string body;
    size_t pos = std::strlen("do shell script \"");
    const bool shellForm = startsWith(text, "do shell script \"") && decodeLiteral(text, &pos, &body);
    const std::string tail = shellForm ? trim(text.substr(pos)) : std::string();
    const bool admin = tail == "with administrator privileges";
    if (!shellForm || (!admin && !tail.empty())) {
        inv.err = where + "syntax error: A identifier can\xe2\x80\x99t go after this \xe2\x80\x9c\"\xe2\x80\x9d. (-2740)\n";
        inv.exitCode = 1;
        return;
    }
    inv.extra["body"] = body;

    std::string mode = "authorize";
    if (admin) {
        editState([&](Json &state) {
            Json &o = state["osascript"];
            if (!o.is_object())
                o = Json::object();
            if (o.contains("queue") && o["queue"].is_array() && !o["queue"].empty()) {
                mode = o["queue"][0].is_string() ? o["queue"][0].get<std::string>() : mode;
                o["queue"].erase(0);
            } else {
                mode = o.value("mode", mode);
            }
            inv.extra["failStderr"] = o.value("failStderr", Json());
            inv.extra["swap"] = o.value("swap", Json());
            inv.extra["between"] = o.value("between", Json());
        });
    }
    if (mode == "ask")
        mode = awaitAnswer();
    inv.extra["mode"] = mode;
    const Json failStderr = inv.extra["failStderr"];
    inv.extra.erase("failStderr");
    const Json swaps = inv.extra["swap"];
    inv.extra.erase("swap");
    const std::string between = inv.extra["between"].is_string() ? inv.extra["between"].get<std::string>() : std::string();
    inv.extra.erase("between");

    if (mode == "cancel") {
        inv.err = where + "execution error: User canceled. (-128)\n";
        inv.exitCode = 1;
        return;
    }
    if (mode == "fail") {
        inv.err = failStderr.is_string() ? failStderr.get<std::string>()
                                         : where + "execution error: The administrator user name or password was incorrect. (-60007)\n";
        inv.exitCode = 1;
        return;
    }
    if (mode == "hang") {
        inv.log(nullptr);
        hangForever();
    }
    if (mode == "noop")
        return;
    if (startsWith(mode, "delay:"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(mode.c_str() + 6)));
    else if (mode != "authorize") {
        inv.err = "fake osascript: unknown mode " + mode + "\n";
        inv.exitCode = 64;
        return;
    }

    if (admin)
        inv.extra["swapped"] = swapNamedFiles(body, swaps);
    const std::string rewritten = rewritePaths(body, toolDir());
    inv.extra["rewritten"] = rewritten;
    const ShellResult r = runShell(rewritten, admin, admin ? between : std::string());
    if (r.exit == 0) {
        std::string result = r.out;
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
            result.pop_back();
        inv.out = result.empty() ? std::string() : result + "\n";
        return;
    }
    const std::string why = lastLine(r.err).empty() ? "The command exited with a non-zero status." : lastLine(r.err);
    inv.err = where + "execution error: " + why + " (" + std::to_string(r.exit) + ")\n";
    inv.exitCode = 1;
}

} // namespace bw::macos_fake
