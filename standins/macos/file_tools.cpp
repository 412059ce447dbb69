// stat with BSD syntax, the elevated chown and chmod, and xattr. Ownership and
// modes the tests care about live in the state's "files" table, so no real
// file ever becomes set-uid root and Debian's missing "admin" group does not
// matter; other paths reach the real tools.
//
// What chown and chmod record belongs to the file, as its owner and mode do
// on macOS: the entry is keyed by the file's device and inode (with its birth
// time, so a later file that reuses the inode number is not taken for it). A
// rename keeps it, and a new file put at the old path starts as itself. An
// entry keyed by a path is a test's description of whatever lies there; the
// first chown or chmod of a file there moves it onto that file.

#include "fake_machine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bw::macos_fake {

namespace {

struct FileInfo
{
    std::string owner;
    std::string group;
    std::string mode;
};

// The file a path names now: its key in the table and what the real file
// system says of it.
struct Node
{
    std::string key;
    std::string born;
    FileInfo real;
};

std::optional<Node> nodeAt(const std::string &path, bool follow)
{
    struct statx st{};
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    Node node;
    node.key = "inode:" + std::to_string(::makedev(st.stx_dev_major, st.stx_dev_minor)) + ":" +
               std::to_string(st.stx_ino);
    if (st.stx_mask & STATX_BTIME)
        node.born = std::to_string(st.stx_btime.tv_sec) + "." + std::to_string(st.stx_btime.tv_nsec);
    const passwd *pw = ::getpwuid(st.stx_uid);
    node.real.owner = pw ? pw->pw_name : std::to_string(st.stx_uid);
    // gid 0 is "wheel" on macOS.
    const group *gr = st.stx_gid == 0 ? nullptr : ::getgrgid(st.stx_gid);
    node.real.group = st.stx_gid == 0 ? "wheel" : gr ? gr->gr_name : std::to_string(st.stx_gid);
    node.real.mode = modeString(st.stx_mode);
    return node;
}

FileInfo infoOf(const Json &entry)
{
    return {entry.value("owner", std::string("root")), entry.value("group", std::string("wheel")),
            entry.value("mode", std::string("-rw-r--r--"))};
}

// The entry for node: its own, unless that one was left by an earlier file
// with the same inode number.
bool ownEntry(const Json &files, const Node &node)
{
    if (!files.contains(node.key) || !files[node.key].is_object())
        return false;
    const std::string born = files[node.key].value("born", std::string());
    return born.empty() || node.born.empty() || born == node.born;
}

bool seeded(const Json &files, const std::string &path)
{
    return files.contains(path) && files[path].is_object();
}

// What the machine says of the file at path: its entry, a test's
// description of the path, or the real file.
bool lookup(const Json &state, const std::string &path, bool follow, FileInfo *info)
{
    const Json files = valueAt(state, "/files", Json::object());
    const std::optional<Node> node = nodeAt(path, follow);
    if (node && ownEntry(files, *node)) {
        *info = infoOf(files[node->key]);
        return true;
    }
    if (seeded(files, path)) {
        *info = infoOf(files[path]);
        return true;
    }
    if (!node)
        return false;
    *info = node->real;
    return true;
}

// The entry chown or chmod writes for path, or null when the machine has
// none (the caller then decides whether to start one). A description of the
// path moves onto the file that is there.
Json *entryToWrite(Json &state, const std::string &path, bool follow)
{
    if (!state.contains("files") || !state["files"].is_object())
        state["files"] = Json::object();
    Json &files = state["files"];
    const std::optional<Node> node = nodeAt(path, follow);
    if (node && ownEntry(files, *node))
        return &files[node->key];
    if (node && files.contains(node->key))
        files.erase(node->key);
    if (!seeded(files, path))
        return nullptr;
    if (!node)
        return &files[path];
    Json entry = files[path];
    files.erase(path);
    entry["path"] = fs::absolute(path).lexically_normal().string();
    if (!node->born.empty())
        entry["born"] = node->born;
    files[node->key] = entry;
    return &files[node->key];
}

// A new entry for the file at path, starting from what the file system says.
Json *newEntry(Json &state, const std::string &path, bool follow)
{
    const std::optional<Node> node = nodeAt(path, follow);
    if (!node)
        return nullptr;
    Json entry = {{"owner", node->real.owner}, {"group", node->real.group}, {"mode", node->real.mode},
                  {"path", fs::absolute(path).lexically_normal().string()}};
    if (!node->born.empty())
        entry["born"] = node->born;
    state["files"][node->key] = entry;
    return &state["files"][node->key];
}

// "-rwsr-xr-x" back to mode bits (the type letter is kept apart).
unsigned bitsOf(const std::string &mode)
{
    unsigned bits = 0;
    const char *rwx = "rwxrwxrwx";
    for (int i = 0; i < 9 && i + 1 < int(mode.size()); ++i) {
        const char c = mode[i + 1];
        if (c == rwx[i] || ((i == 2 || i == 5) && c == 's') || (i == 8 && c == 't'))
            bits |= 0400u >> i;
    }
    if (mode.size() >= 10) {
        if (mode[3] == 's' || mode[3] == 'S')
            bits |= S_ISUID;
        if (mode[6] == 's' || mode[6] == 'S')
            bits |= S_ISGID;
        if (mode[9] == 't' || mode[9] == 'T')
            bits |= S_ISVTX;
    }
    return bits;
}

unsigned typeOf(const std::string &mode)
{
    switch (mode.empty() ? '-' : mode[0]) {
    case 'd':
        return S_IFDIR;
    case 'l':
        return S_IFLNK;
    default:
        return S_IFREG;
    }
}

// Applies a chmod mode ("755", "+sx", "u+s,go-w") to bits; false when the
// mode is not understood.
bool applyMode(const std::string &modeText, unsigned *bits)
{
    if (!modeText.empty() && modeText.find_first_not_of("01234567") == std::string::npos) {
        *bits = static_cast<unsigned>(std::stoul(modeText, nullptr, 8)) & 07777u;
        return true;
    }
    size_t pos = 0;
    while (pos <= modeText.size()) {
        const size_t end = modeText.find(',', pos);
        const std::string clause = modeText.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t i = 0;
        unsigned who = 0;
        for (; i < clause.size() && std::strchr("ugoa", clause[i]); ++i)
            who |= clause[i] == 'u' ? 04700u : clause[i] == 'g' ? 02070u : clause[i] == 'o' ? 01007u : 07777u;
        if (!who)
            who = 07777u;
        if (i >= clause.size() || !std::strchr("+-=", clause[i]))
            return false;
        const char op = clause[i++];
        unsigned perm = 0;
        for (; i < clause.size(); ++i) {
            switch (clause[i]) {
            case 'r': perm |= 0444u; break;
            case 'w': perm |= 0222u; break;
            case 'x': perm |= 0111u; break;
            case 's': perm |= S_ISUID | S_ISGID; break;
            case 't': perm |= S_ISVTX; break;
            default: return false;
            }
        }
        perm &= who;
        if (op == '+')
            *bits |= perm;
        else if (op == '-')
            *bits &= ~perm;
        else
            *bits = (*bits & ~who) | perm;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return true;
}

void execReal(Invocation &inv, const std::string &program)
{
    inv.extra["real"] = program;
    inv.log(nullptr);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : inv.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    inv.err = inv.tool + ": " + std::strerror(errno) + "\n";
    inv.exitCode = 1;
}

// The arguments of chown or chmod. Like macOS's tools they follow a link
// given as the path, unless -h asks for the link itself; -R changes the path
// itself without following it (what lies below is left to the real tool).
struct ModeArgs
{
    std::string modeText;
    std::string path;
    bool follow = true;
};

bool splitModeArgs(const std::vector<std::string> &args, ModeArgs *out)
{
    std::vector<std::string> rest = args;
    if (!rest.empty() && (rest[0] == "-R" || rest[0] == "-h")) {
        out->follow = false;
        rest.erase(rest.begin());
    }
    if (rest.size() != 2)
        return false;
    out->modeText = rest[0];
    out->path = rest[1];
    return true;
}

} // namespace

void runStat(Invocation &inv)
{
    if (inv.args.size() != 3 || inv.args[0] != "-f") {
        inv.unsupported();
        return;
    }
    const std::string &format = inv.args[1];
    const std::string &path = inv.args[2];
    FileInfo info;
    // stat reads a link itself, as macOS's does without -L.
    if (!lookup(readState(), path, false, &info)) {
        inv.err = "stat: " + path + ": stat: No such file or directory\n";
        inv.exitCode = 1;
        return;
    }
    std::string text;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            text += format[i];
            continue;
        }
        const std::string two = format.substr(i + 1, 2);
        if (two == "Su")
            text += info.owner;
        else if (two == "Sg")
            text += info.group;
        else if (two == "Sp")
            text += info.mode;
        else if (two == "Lp") {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%o", bitsOf(info.mode) & 0777u);
            text += octal;
        } else if (format[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        } else if (format[i + 1] == 'N') {
            text += path;
            ++i;
            continue;
        } else {
            text += '%';
            continue;
        }
        i += 2;
    }
    inv.out = text + "\n";
}

void runChown(Invocation &inv)
{
    ModeArgs a;
    if (!splitModeArgs(inv.args, &a) || a.modeText.find(':') == std::string::npos) {
        inv.unsupported();
        return;
    }
    const std::string owner = a.modeText.substr(0, a.modeText.find(':'));
    const std::string group = a.modeText.substr(a.modeText.find(':') + 1);
    bool recorded = false;
    editState([&](Json &state) {
        Json *entry = entryToWrite(state, a.path, a.follow);
        // Debian has no "admin" group, so that chown is always recorded here.
        if (entry == nullptr && group == "admin") {
            entry = newEntry(state, a.path, a.follow);
            if (entry == nullptr) {
                inv.err = "chown: " + a.path + ": No such file or directory\n";
                inv.exitCode = 1;
                recorded = true;
                return;
            }
        }
        if (entry == nullptr)
            return;
        (*entry)["owner"] = owner;
        (*entry)["group"] = group;
        recorded = true;
    });
    if (!recorded)
        execReal(inv, "/bin/chown");
}

void runChmod(Invocation &inv)
{
    ModeArgs a;
    if (!splitModeArgs(inv.args, &a)) {
        inv.unsupported();
        return;
    }
    bool recorded = false;
    editState([&](Json &state) {
        Json *entry = entryToWrite(state, a.path, a.follow);
        if (entry == nullptr)
            return;
        recorded = true;
        const std::string mode = entry->value("mode", std::string("-rw-r--r--"));
        unsigned bits = bitsOf(mode);
        if (!applyMode(a.modeText, &bits)) {
            inv.err = "chmod: Invalid file mode: " + a.modeText + "\n";
            inv.exitCode = 1;
            return;
        }
        (*entry)["mode"] = modeString(typeOf(mode) | bits);
        // The real file gets the permission bits, never set-uid or set-gid,
        // so a core made executable here can still be started.
        ::fchmodat(AT_FDCWD, a.path.c_str(), bits & 0777u, a.follow ? 0 : AT_SYMLINK_NOFOLLOW);
    });
    if (!recorded)
        execReal(inv, "/bin/chmod");
}

// The client also reads the attribute itself (as "user.com.apple.quarantine",
// Linux's namespace for it), so a removal here takes the real one too; the
// path itself follows a link as xattr does, entries below it do not.
static void removeRealQuarantine(const std::string &path, bool recursive)
{
    constexpr const char *kAttribute = "user.com.apple.quarantine";
    ::removexattr(path.c_str(), kAttribute);
    std::error_code ec;
    if (!recursive || !fs::is_directory(path, ec))
        return;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        ::lremovexattr(it->path().c_str(), kAttribute);
}

void runXattr(Invocation &inv)
{
    const auto &a = inv.args;
    // "-cr PATH" clears every attribute below the path: of those the machine
    // knows, the quarantine.
    const bool clearAll = a.size() == 2 && (a[0] == "-cr" || a[0] == "-rc");
    if (clearAll) {
        const std::string &path = a.back();
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) {
            inv.err = "xattr: No such file: " + path + "\n";
            inv.exitCode = 1;
            return;
        }
        editState([&](Json &state) {
            Json kept = Json::array();
            for (const Json &q : valueAt(state, "/quarantine", Json::array())) {
                const std::string p = q.is_string() ? q.get<std::string>() : std::string();
                if (p != path && !startsWith(p, path + "/"))
                    kept.push_back(q);
            }
            state["quarantine"] = kept;
        });
        removeRealQuarantine(path, true);
        return;
    }
    const bool recursive = (a.size() == 3 && (a[0] == "-dr" || a[0] == "-rd")) ||
                           (a.size() == 4 && ((a[0] == "-d" && a[1] == "-r") || (a[0] == "-r" && a[1] == "-d")));
    if (!recursive && !(a.size() == 3 && a[0] == "-d")) {
        inv.unsupported();
        return;
    }
    const std::string &name = a[a.size() - 2];
    const std::string &path = a.back();
    if (name != "com.apple.quarantine") {
        inv.unsupported();
        return;
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        inv.err = "xattr: No such file: " + path + "\n";
        inv.exitCode = 1;
        return;
    }
    bool sticky = false;
    editState([&](Json &state) {
        sticky = valueAt(state, "/xattr/sticky", false).get<bool>();
        if (sticky)
            return;
        Json kept = Json::array();
        for (const Json &q : valueAt(state, "/quarantine", Json::array())) {
            const std::string p = q.is_string() ? q.get<std::string>() : std::string();
            if (p == path || (recursive && startsWith(p, path + "/")))
                continue;
            kept.push_back(q);
        }
        state["quarantine"] = kept;
    });
    if (!sticky)
        removeRealQuarantine(path, recursive);
}

} // namespace bw::macos_fake
