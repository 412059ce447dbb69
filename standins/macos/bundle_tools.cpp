// The tools around app bundles and disk images: ditto, codesign, defaults,
// plutil, open and hdiutil.

#include "fake_machine.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bw::macos_fake {

namespace {

// Entities are replaced one kind at a time, with &amp; last, so that an ampersand it yields is
// never read as the start of another entity. "&amp;lt;" therefore becomes "&lt;" and not "<".
std::string xmlDecode(std::string s)
{
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // The search resumes after the inserted character, so replaced text is not scanned again in
    // the same pass: "&amp;amp;" ends as "&amp;".
    for (const auto &[from, to] : entities)
        for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += std::strlen(to))
            s.replace(pos, std::strlen(from), to);
    return s;
}

// The element a top-level key of an XML property list holds: its type and
// its text as written.
bool plistElement(const std::string &xml, const std::string &key, std::string *type, std::string *text)
{
    const std::string marker = "<key>" + key + "</key>";
    const size_t at = xml.find(marker);
    if (at == std::string::npos)
        return false;
    // The value has to come right after the key, with nothing but whitespace between. Group 1 is
    // the tag and group 2 its text, group 3 is a bare true or false. Arrays and dictionaries match
    // neither branch, so such a key reports false. \1 makes the closing tag agree with the opening
    // one.
    static const std::regex element(R"(^\s*<(string|integer|real|date)>([^<]*)</\1>|^\s*<(true|false)\s*/>)");
    std::smatch m;
    // Cutting the text after the key gives the pattern's ^ its place to anchor, and it must
    // outlive the match, because m holds iterators into it.
    const std::string rest = xml.substr(at + marker.size());
    if (!std::regex_search(rest, m, element))
        return false;
    *type = m[3].matched ? m[3].str() : m[1].str();
    *text = m[3].matched ? std::string() : m[2].str();
    return true;
}

// The value of a top-level key of an XML property list, as defaults prints it.
bool plistValue(const std::string &xml, const std::string &key, std::string *value)
{
    std::string type;
    std::string text;
    if (!plistElement(xml, key, &type, &text))
        return false;
    *value = type == "true" ? "1" : type == "false" ? "0" : xmlDecode(text);
    return true;
}

bool isUrl(const std::string &s)
{
    static const std::regex scheme(R"(^[A-Za-z][A-Za-z0-9+.-]*:)");
    return s.find('/') != 0 && std::regex_search(s, scheme);
}

// Starts a program fully detached: a new session, no inherited streams, and
// not our child, so the caller's pipes close when we exit.
void spawnDetached(const std::string &program)
{
    // Two forks are needed. The first child leads the new session and exits at once, so the
    // waitpid below returns quickly and leaves no zombie. The second child runs the program and is
    // handed to another parent when the first one ends.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        if (::fork() == 0) {
            // One read-write descriptor serves all three streams. Without this the program would
            // hold the caller's pipes open, and a caller reading to end of file would wait for as
            // long as the program lives.
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::_exit(0);
    }
    // A failed first fork returns -1 and the launch is silently dropped. A failed exec ends the
    // grandchild with 127, which nobody collects.
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

// A disk image the stand-in service serves: "BWIMAGE 1", the volume's name,
// then folders ("d PATH") and files ("f MODE SIZE PATH" and SIZE bytes) up to
// "end"; whatever follows is padding.
struct PackedVolume
{
    // Mode and bytes matter for files only; a folder entry carries just its path.
    struct Entry
    {
        bool folder = false;
        unsigned mode = 0644;
        std::string path;
        std::string bytes;
    };
    std::string volumeName;
    // Kept in the order of the image, which is also the order in which unpackVolume writes them.
    std::vector<Entry> entries;
};

// Reading is all or nothing: a wrong first line, a malformed entry, a refused path or a missing
// "end" line yields nullopt, so no half-read volume reaches unpackVolume.
std::optional<PackedVolume> readPackedVolume(const std::string &image)
{
    bool ok = false;
    const std::string data = readFile(image, &ok);
    const std::string magic = "BWIMAGE 1\n";
    if (!ok || data.compare(0, magic.size(), magic) != 0)
        return std::nullopt;
    PackedVolume volume;
    size_t at = magic.size();
    // Hands out the text up to the next newline and moves past it. A last line without a newline
    // counts as no line, so "end" must be terminated too.
    const auto nextLine = [&](std::string *line) {
        const size_t end = data.find('\n', at);
        if (end == std::string::npos)
            return false;
        *line = data.substr(at, end - at);
        at = end + 1;
        return true;
    };
    // Only plain relative paths: nothing may land outside the mount.
    const auto safe = [](const std::string &path) {
        if (path.empty() || path[0] == '/')
            return false;
        // The check goes by path component, so "a/../b" is refused while a name such as "a..b" is
        // accepted.
        for (const auto &part : fs::path(path))
            if (part == ".." || part == ".")
                return false;
        return true;
    };
    std::string line;
    // "volume " is seven characters long, so a line of seven or fewer has no name. The name
    // becomes a single folder below the volumes root, which is why it may hold no slash.
    if (!nextLine(&line) || line.rfind("volume ", 0) != 0 || line.size() <= 7 || line.find('/') != std::string::npos)
        return std::nullopt;
    volume.volumeName = line.substr(7);
    while (nextLine(&line)) {
        if (line == "end")
            return volume;
        PackedVolume::Entry entry;
        if (line.rfind("d ", 0) == 0) {
            entry.folder = true;
            entry.path = line.substr(2);
        } else if (line.rfind("f ", 0) == 0) {
            // For "f 755 5 bin/my tool" the stream yields mode 755 and size 5. The get() takes
            // exactly one space and getline takes the rest, so blanks inside the path survive.
            std::istringstream fields(line.substr(2));
            std::string modeText;
            size_t size = 0;
            if (!(fields >> modeText >> size) || fields.get() != ' ')
                return std::nullopt;
            std::getline(fields, entry.path);
            char *stop = nullptr;
            // The mode is read as octal and cut to the nine permission bits: "755" gives 0755, and
            // "4755" gives 0755 as well. The stop pointer refuses text with no octal digits or
            // with anything after them.
            entry.mode = static_cast<unsigned>(std::strtoul(modeText.c_str(), &stop, 8)) & 0777u;
            if (stop == modeText.c_str() || *stop != '\0')
                return std::nullopt;
            if (at + size > data.size())
                return std::nullopt;
            // File content is taken by count and not by line, so it may hold newlines or even a
            // line reading "end".
            entry.bytes = data.substr(at, size);
            at += size;
            // One newline after the content is optional and belongs to neither the file nor the
            // next line.
            if (at < data.size() && data[at] == '\n')
                ++at;
        } else {
            return std::nullopt;
        }
        // Both kinds of entry pass this check before being stored; unpackVolume joins the paths to
        // the mount point without testing them again.
        if (!safe(entry.path))
            return std::nullopt;
        volume.entries.push_back(std::move(entry));
    }
    return std::nullopt;
}

// Expects a volume from readPackedVolume. Filesystem errors are collected in ec and not reported,
// so one entry that cannot be written does not stop the rest.
void unpackVolume(const PackedVolume &volume, const std::string &mountPoint)
{
    for (const PackedVolume::Entry &entry : volume.entries) {
        const fs::path target = fs::path(mountPoint) / entry.path;
        std::error_code ec;
        if (entry.folder) {
            fs::create_directories(target, ec);
            continue;
        }
        // A file may appear without a "d" line for its folder, so the parents are made here.
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(entry.bytes.data(), static_cast<std::streamsize>(entry.bytes.size()));
        out.close();
        // The mode comes last, after the stream is closed: a file packed as 0444 could not be
        // opened for writing if it had its final mode from the start.
        fs::permissions(target, static_cast<fs::perms>(entry.mode), ec);
    }
}

// The default state holds null here, which leads to the Volumes folder inside the state directory;
// a string in the state moves the root elsewhere.
std::string volumesRoot(const Json &state)
{
    const Json root = valueAt(state, "/volumesRoot");
    return root.is_string() ? root.get<std::string>() : stateDir() + "/Volumes";
}

// Fills in the error and exit code itself, so a caller only has to return on false. The link is
// not followed, so a dangling link still counts as existing.
bool codesignTargetExists(Invocation &inv, const std::string &path)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec)))
        return true;
    inv.err = path + ": No such file or directory\n";
    inv.exitCode = 1;
    return false;
}

// The state's verdict for the path, else the marker inside the bundle (it
// travels with ditto copies), else the default.
std::string codesignVerdict(const Json &state, const std::string &path)
{
    // The table is keyed by the path exactly as given on the command line, so another spelling of
    // the same path finds no entry.
    const Json table = valueAt(state, "/codesign", Json::object());
    if (table.contains(path) && table[path].is_string())
        return table[path].get<std::string>();
    bool ok = false;
    // A blank marker file is treated like a missing one and falls through to the default.
    const std::string marker = trim(readFile(path + "/Contents/_fake_codesign", &ok));
    if (ok && !marker.empty())
        return marker;
    return valueAt(state, "/codesignDefault", "valid").get<std::string>();
}

// A bundle's seal, Contents/_fake_seal: one "<sha256 hex> <path below
// Contents>" a line, as the signature's sealed resources would be. The first
// sealed file that is gone, no plain file, reached through a link below the
// bundle, or not what was sealed, in *what; false when every one is as sealed.
bool sealBroken(const std::string &bundle, const std::string &seal, std::string *what)
{
    std::istringstream lines(seal);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string entry = trim(line);
        // The split is at the first blank, so file names may hold blanks: "<digest> Resources/a
        // b.txt" names Contents/Resources/a b.txt. Lines without a blank are skipped.
        const size_t blank = entry.find(' ');
        if (entry.empty() || blank == std::string::npos)
            continue;
        const std::string sealed = entry.substr(0, blank);
        const std::string below = "Contents/" + trim(entry.substr(blank + 1));
        const std::string file = bundle + "/" + below;
        std::error_code ec;
        bool linked = false;
        // Walks down from the bundle one component at a time, testing each for a link, since the
        // status of the full path reveals only whether its last part is one. The bundle path
        // itself is not tested and may be a link.
        fs::path step = bundle;
        for (const auto &part : fs::path(below)) {
            step /= part;
            linked = linked || fs::is_symlink(fs::symlink_status(step, ec));
        }
        QFile in(QString::fromStdString(file));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The order counts: links and non-regular files are ruled out before the file is opened,
        // because opening would follow a link. The digest is compared as text, and toHex writes
        // lowercase, so the seal has to be lowercase too.
        if (linked || !fs::is_regular_file(fs::symlink_status(file, ec)) || !in.open(QIODevice::ReadOnly) ||
            !hash.addData(&in) || hash.result().toHex().toStdString() != sealed) {
            *what = file;
            return true;
        }
    }
    return false;
}

// The code directory hash: the state's entry for the path, else the first
// 20 bytes of the executable's SHA-256; empty when neither can be had.
std::string codesignCdhash(const Json &state, const std::string &path, const std::string &executable)
{
    // An entry in the state wins without the executable being read, so a hash can be set for a
    // path that has no real binary.
    const Json table = valueAt(state, "/codesignCdhash", Json::object());
    if (table.contains(path) && table[path].is_string())
        return table[path].get<std::string>();
    QFile file(QString::fromStdString(executable));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    // Twenty bytes print as forty hex digits. The empty results above make the display form of
    // codesign leave out its CDHash line.
    return hash.result().left(20).toHex().toStdString();
}

} // namespace

// Copies a single file or link, or a whole tree, from the first argument to the second. Both cases
// go through copyOne, so the file limit and the handling of links are the same for each.
void runDitto(Invocation &inv)
{
    if (inv.args.size() != 2) {
        inv.unsupported();
        return;
    }
    const fs::path src = inv.args[0];
    const fs::path dst = inv.args[1];
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(src, ec))) {
        inv.err = "ditto: " + src.string() + ": No such file or directory\n";
        inv.exitCode = 1;
        return;
    }
    // maxFiles stops the copy early, as a full disk would, while still exiting 0.
    const long long maxFiles = valueAt(readState(), "/ditto/maxFiles", -1).get<long long>();
    long long copied = 0;
    auto copyOne = [&](const fs::path &from, const fs::path &to) {
        const fs::file_status st = fs::symlink_status(from);
        // Folders return before the limit is tested and are not counted. With maxFiles 2 and files
        // a, b and c, the full folder tree appears with a and b in it, and c is skipped without an
        // error.
        if (fs::is_directory(st)) {
            fs::create_directories(to);
            fs::permissions(to, fs::status(from).permissions());
            return;
        }
        if (maxFiles >= 0 && copied >= maxFiles)
            return;
        fs::create_directories(to.parent_path());
        // A bundle's links (its executable, a framework's Versions/Current)
        // stay links, as ditto keeps them.
        if (fs::is_symlink(st)) {
            // copy_symlink fails when the target name exists, so an older entry is removed first.
            // An error from the removal is ignored here; if the entry is still there, copy_symlink
            // throws and the handler below reports it.
            std::error_code gone;
            fs::remove(to, gone);
            fs::copy_symlink(from, to);
        } else {
            fs::copy(from, to, fs::copy_options::overwrite_existing);
        }
        ++copied;
    };
    try {
        if (!fs::is_directory(fs::symlink_status(src))) {
            // A single file copied to an existing folder keeps its name inside it: a.txt to /tmp
            // becomes /tmp/a.txt. A source that is a link to a folder also comes here and is
            // copied as a link.
            copyOne(src, fs::is_directory(dst) ? dst / src.filename() : dst);
            return;
        }
        copyOne(src, dst);
        std::vector<fs::path> entries;
        for (const auto &entry : fs::recursive_directory_iterator(src))
            entries.push_back(entry.path());
        // Directory iteration has no fixed order. Sorting makes the files that fit under maxFiles
        // the same on each run, and puts a folder ahead of its contents.
        std::sort(entries.begin(), entries.end());
        // Lexically: fs::relative follows links and would land outside dst.
        for (const fs::path &from : entries)
            copyOne(from, dst / from.lexically_relative(src));
    } catch (const fs::filesystem_error &e) {
        // The first failing entry ends the copy; whatever was copied before it stays in place.
        inv.err = "ditto: " + dst.string() + ": " + e.code().message() + "\n";
        inv.exitCode = 1;
    }
}

// Handles three forms in turn: signing, display, and verification with --verify. The first two
// return from their own branch, so what follows them deals with verification alone.
void runCodesign(Invocation &inv)
{
    const auto &a = inv.args;
    // An ad-hoc signature ("--force --deep --sign - PATH") makes the bundle
    // verify as valid.
    if (a.size() == 5 && a[0] == "--force" && a[1] == "--deep" && a[2] == "--sign" && a[3] == "-") {
        const std::string &path = a.back();
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) {
            inv.err = path + ": No such file or directory\n";
            inv.exitCode = 1;
            return;
        }
        // Signing is only noted in the state and writes nothing into the bundle. The entry also
        // makes a later --verify of this path skip the seal check, and it does not carry over to a
        // copy under another path.
        editState([&](Json &state) { state["codesign"][path] = "valid"; });
        return;
    }
    // Display ("-dv [--verbose=N] PATH"): the signing team, from the state
    // or from a marker inside the bundle that travels with ditto copies.
    if ((a.size() == 2 || a.size() == 3) && a[0] == "-dv" && (a.size() == 2 || startsWith(a[1], "--verbose"))) {
        const std::string &path = a.back();
        if (!codesignTargetExists(inv, path))
            return;
        std::error_code ec;
        const Json state = readState();
        const std::string verdict = codesignVerdict(state, path);
        // Display fails only for "unsigned". An "invalid" bundle still shows its details, and the
        // seal is not consulted here.
        if (verdict == "unsigned") {
            inv.err = path + ": code object is not signed at all\n";
            inv.exitCode = 1;
            return;
        }
        const Json teams = valueAt(state, "/codesignTeam", Json::object());
        std::string team;
        if (teams.contains(path) && teams[path].is_string())
            team = teams[path].get<std::string>();
        else {
            bool ok = false;
            team = trim(readFile(path + "/Contents/_fake_team", &ok));
        }
        // A bundle names its executable inside; a plain executable is itself.
        const bool bundle = fs::is_directory(fs::status(path, ec));
        // For "/Applications/My App.app" the stem is "My App", giving the executable
        // Contents/MacOS/My App. The name comes from the path, not from Info.plist.
        const std::string stem = fs::path(path).stem().string();
        const std::string executable = bundle ? path + "/Contents/MacOS/" + stem : path;
        const std::string name = bundle ? stem : fs::path(path).filename().string();
        // The details go to err even on success, since codesign prints its display output on
        // standard error.
        inv.err = "Executable=" + executable + "\nIdentifier=" + name + "\nFormat=" +
                  (bundle ? "app bundle with Mach-O thin (arm64)" : "Mach-O thin (arm64)") + "\n";
        const std::string cdhash = codesignCdhash(state, path, executable);
        if (!cdhash.empty())
            inv.err += "CDHash=" + cdhash + "\n";
        inv.err += "TeamIdentifier=" + (team.empty() ? std::string("not set") : team) + "\n";
        return;
    }
    // Each argument but the last must be a known flag; the last is taken as the path. The empty
    // test comes first because a.end() - 1 is not valid on an empty list.
    const bool known = !a.empty() && std::all_of(a.begin(), a.end() - 1, [](const std::string &f) {
        return f == "--verify" || f == "--deep" || f == "--strict" || f == "-v" || f == "--verbose";
    });
    if (!known || std::find(a.begin(), a.end(), "--verify") == a.end() || a.size() < 2) {
        inv.unsupported();
        return;
    }
    const std::string &path = a.back();
    if (!codesignTargetExists(inv, path))
        return;
    const Json state = readState();
    std::string verdict = codesignVerdict(state, path);
    // The state's verdict for a path is the test's word. Otherwise a bundle
    // is signed only as far as its seal says: without one it is unsigned, and
    // a file changed since it was sealed breaks the signature, as on macOS.
    std::string changed;
    std::error_code ec;
    // The seal is checked only when the verdict came from the marker or the default and the target
    // is a folder. A plain executable therefore stays "valid" without any seal.
    if (verdict == "valid" && !valueAt(state, "/codesign", Json::object()).contains(path) &&
        fs::is_directory(fs::status(path, ec))) {
        bool sealed = false;
        // An existing but empty seal lists nothing to compare and leaves the verdict "valid"; only
        // a seal that cannot be read means "unsigned".
        const std::string seal = readFile(path + "/Contents/_fake_seal", &sealed);
        if (!sealed)
            verdict = "unsigned";
        else if (sealBroken(path, seal, &changed))
            verdict = "invalid";
    }
    if (verdict == "hang") {
        // The log line has to be written before blocking, because hangForever does not return. The
        // null exit records that the run did not finish, and faultApplied is set first so that the
        // line includes it.
        inv.faultApplied = "hang";
        inv.log(nullptr);
        hangForever();
    }
    if (verdict == "invalid") {
        inv.err = path + ": a sealed resource is missing or invalid\n";
        // The second line appears only when the seal check found a file; an "invalid" set in the
        // state has no file to name.
        if (!changed.empty())
            inv.err += "file modified: " + changed + "\n";
        inv.exitCode = 1;
    } else if (verdict == "unsigned") {
        inv.err = path + ": code object is not signed at all\n";
        inv.exitCode = 1;
    }
}

// "delete DOMAIN" works on the list of domains in the state. "read DOMAIN KEY" takes its value
// from a property list file when the domain is an absolute path, and from the state otherwise.
void runDefaults(Invocation &inv)
{
    const auto &a = inv.args;
    if (a.size() == 2 && a[0] == "delete") {
        bool removed = false;
        editState([&](Json &state) {
            Json &domains = state["defaults"]["domains"];
            if (!domains.is_array())
                domains = Json::array();
            // Only the first matching entry is removed, so a domain listed twice needs two
            // deletes. The flag carries the result out of the callback, and the message is built
            // after the state lock is released.
            const auto it = std::find(domains.begin(), domains.end(), Json(a[1]));
            if (it != domains.end()) {
                domains.erase(it);
                removed = true;
            }
        });
        if (!removed) {
            inv.err = "Domain (" + a[1] + ") not found.\nDefaults have not been changed.\n";
            inv.exitCode = 1;
        }
        return;
    }
    if (a.size() != 3 || a[0] != "read") {
        inv.unsupported();
        return;
    }
    const std::string &domain = a[1];
    const std::string &key = a[2];
    std::string value;
    bool found = false;
    if (startsWith(domain, "/")) {
        bool ok = false;
        // The suffix may be left off: ".../Contents/Info" reads ".../Contents/Info.plist".
        const std::string xml = readFile(endsWith(domain, ".plist") ? domain : domain + ".plist", &ok);
        found = ok && plistValue(xml, key, &value);
    } else {
        // Domain and key become parts of a JSON pointer, so a slash in either one steps down a
        // further level of the state.
        const Json v = valueAt(readState(), "/defaults/values/" + domain + "/" + key);
        found = !v.is_null();
        // Strings print without quotes and other values as JSON, so a stored true prints "true",
        // whereas a true in a property list file prints "1".
        value = v.is_string() ? v.get<std::string>() : v.dump();
    }
    if (!found) {
        inv.err = "\nThe domain/default pair of (" + domain + ", " + key + ") does not exist\n";
        inv.exitCode = 1;
        return;
    }
    inv.out = value + "\n";
}

void runPlutil(Invocation &inv)
{
    const auto &a = inv.args;
    // "-extract KEY xml1|raw -o - FILE": one top-level key.
    if (a.size() != 6 || a[0] != "-extract" || (a[2] != "xml1" && a[2] != "raw") || a[3] != "-o" || a[4] != "-") {
        inv.unsupported();
        return;
    }
    const std::string &key = a[1];
    const std::string &file = a[5];
    std::error_code ec;
    bool ok = false;
    // The type is tested before reading, so a folder leaves ok false and gets the same error as a
    // missing file.
    const std::string xml = fs::is_regular_file(file, ec) ? readFile(file, &ok) : std::string();
    if (!ok) {
        inv.err = file + ": file does not exist or is not readable or is not a regular or directory file\n";
        inv.exitCode = 1;
        return;
    }
    std::string type;
    std::string text;
    if (!plistElement(xml, key, &type, &text)) {
        inv.err = file + ": Could not extract value, error: No value at that key path or invalid key path: " + key + "\n";
        inv.exitCode = 1;
        return;
    }
    // raw prints the decoded value and xml1 wraps the text as it was written. "A &amp; B" comes
    // out as "A & B" in raw form but stays encoded in xml1, where a bare ampersand would break the
    // document. Booleans print as words, unlike in defaults.
    if (a[2] == "raw") {
        inv.out = (type == "true" || type == "false" ? type : xmlDecode(text)) + "\n";
        return;
    }
    inv.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n" +
              (type == "true" || type == "false" ? "<" + type + "/>" : "<" + type + ">" + text + "</" + type + ">") +
              "\n</plist>\n";
}

// Records nothing itself about the target: it decides between failure and success and, in "launch"
// mode only, starts the app's executable.
void runOpen(Invocation &inv)
{
    const auto &a = inv.args;
    const bool flagged = a.size() == 2 && (a[0] == "-n" || a[0] == "-R");
    if (!flagged && a.size() != 1) {
        inv.unsupported();
        return;
    }
    const std::string &target = a.back();
    bool fail = false;
    std::string mode;
    // Reading the mode and counting down failFirst share one edit, so parallel runs cannot use up
    // the same failure. With failFirst 2 the first two runs fail, storing 1 and then 0, and the
    // third goes through.
    editState([&](Json &state) {
        Json &open = state["open"];
        if (!open.is_object())
            open = Json::object();
        mode = open.value("mode", std::string("record"));
        const int left = open.value("failFirst", 0);
        if (left > 0) {
            open["failFirst"] = left - 1;
            fail = true;
        }
    });
    std::error_code ec;
    const bool app = endsWith(target, ".app") || endsWith(target, ".app/");
    if (fail && app) {
        inv.err = "The application " + target + " cannot be opened for an unexpected reason, error=Error Domain=NSOSStatusErrorDomain Code=-10827\n";
        inv.exitCode = 1;
        return;
    }
    // A planned failure of anything but an app looks like a missing file. URLs skip the existence
    // test, as they name nothing on disk.
    if (fail || (!isUrl(target) && !fs::exists(target, ec))) {
        inv.err = "The file " + target + " does not exist.\n";
        inv.exitCode = 1;
        return;
    }
    // -R only reveals the item, so it launches nothing. When Info.plist has no CFBundleExecutable
    // the run still succeeds without starting a program.
    if (mode == "launch" && app && a[0] != "-R") {
        std::string executable;
        if (plistValue(readFile(target + "/Contents/Info.plist"), "CFBundleExecutable", &executable))
            spawnDetached(target + "/Contents/MacOS/" + executable);
    }
}

// attach creates a folder that stands for the mounted volume and records it under "mounts"; detach
// accepts only what is recorded there and removes both.
void runHdiutil(Invocation &inv)
{
    const auto &a = inv.args;
    if (!a.empty() && a[0] == "attach") {
        std::string image;
        bool plist = false;
        for (size_t i = 1; i < a.size(); ++i) {
            if (a[i] == "-plist")
                plist = true;
            else if (a[i] == "-nobrowse" || a[i] == "-readonly" || a[i] == "-noverify" || a[i] == "-noautoopen")
                continue;
            else if (image.empty() && !startsWith(a[i], "-"))
                image = a[i];
            else
                return inv.unsupported();
        }
        if (image.empty())
            return inv.unsupported();
        std::string mountPoint;
        std::string attachMode;
        std::string device;
        // The whole attach happens inside one edit, so two parallel runs cannot settle on the same
        // mount point. A filesystem call that throws in here leaves the state file unchanged.
        editState([&](Json &state) {
            // The image path is looked up as a plain key and not as part of the pointer, since its
            // slashes would be read as levels.
            Json img = valueAt(state, "/images", Json::object()).value(image, Json());
            std::optional<PackedVolume> packed;
            if (!img.is_object()) {
                std::error_code ec;
                packed = readPackedVolume(image);
                if (!packed) {
                    inv.err = fs::exists(image, ec) ? "hdiutil: attach failed - image not recognized\n"
                                                    : "hdiutil: attach failed - No such file or directory\n";
                    inv.exitCode = 1;
                    // This leaves the callback only; the exit code set just above is what stops
                    // the function after the edit.
                    return;
                }
                // A packed image gets the same shape as an entry from the state, so the code below
                // treats both alike and falls back to its defaults for the rest.
                img = {{"volumeName", packed->volumeName}};
            }
            attachMode = img.value("attach", std::string("ok"));
            const std::string name = img.value("volumeName", std::string("Untitled"));
            const std::string root = attachMode == "outside" ? stateDir() + "/Elsewhere" : volumesRoot(state);
            Json &mounts = state["mounts"];
            if (!mounts.is_object())
                mounts = Json::object();
            std::error_code ec;
            mountPoint = root + "/" + name;
            // A name counts as taken when it is recorded or exists on disk. With "Demo" and "Demo
            // 1" taken, the volume is mounted as "Demo 2".
            for (int n = 1; mounts.contains(mountPoint) || fs::exists(mountPoint, ec); ++n)
                mountPoint = root + "/" + name + " " + std::to_string(n);
            fs::create_directories(mountPoint);
            const std::string source = img.value("source", std::string());
            if (!source.empty())
                fs::copy(source, mountPoint, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            if (packed)
                unpackVolume(*packed, mountPoint);
            // The number is taken before the new mount is recorded: with no mounts it is disk4,
            // with one already there disk5.
            device = "/dev/disk" + std::to_string(4 + mounts.size());
            mounts[mountPoint] = image;
        });
        if (inv.exitCode != 0)
            return;
        if (!plist) {
            inv.out = device + "          \tGUID_partition_scheme          \t\n" + device + "s1        \tApple_HFS                      \t" +
                      mountPoint + "\n";
            return;
        }
        inv.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                  "<plist version=\"1.0\">\n<dict>\n\t<key>system-entities</key>\n\t<array>\n"
                  "\t\t<dict>\n\t\t\t<key>content-hint</key>\n\t\t\t<string>GUID_partition_scheme</string>\n"
                  "\t\t\t<key>dev-entry</key>\n\t\t\t<string>" + device + "</string>\n\t\t</dict>\n"
                  "\t\t<dict>\n\t\t\t<key>dev-entry</key>\n\t\t\t<string>" + device + "s1</string>\n";
        // In this mode the volume is still mounted and recorded; only the property list leaves the
        // mount point out.
        if (attachMode != "noMountPoint")
            inv.out += "\t\t\t<key>mount-point</key>\n\t\t\t<string>" + mountPoint + "</string>\n";
        inv.out += "\t\t\t<key>volume-kind</key>\n\t\t\t<string>hfs</string>\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
        return;
    }
    if (a.size() >= 2 && a[0] == "detach") {
        bool force = false;
        for (size_t i = 2; i < a.size(); ++i) {
            if (a[i] == "-force")
                force = true;
            else if (a[i] != "-quiet")
                return inv.unsupported();
        }
        const std::string &mountPoint = a[1];
        editState([&](Json &state) {
            Json &mounts = state["mounts"];
            // Testing the record first keeps remove_all below away from folders that attach did
            // not enter in the state.
            if (!mounts.is_object() || !mounts.contains(mountPoint)) {
                inv.err = "hdiutil: detach failed - No such file or directory\n";
                inv.exitCode = 1;
                return;
            }
            const Json busy = valueAt(state, "/hdiutil/busy", Json::array());
            const bool isBusy = busy.is_array() && std::find(busy.begin(), busy.end(), Json(mountPoint)) != busy.end();
            // A busy volume gives way to -force unless the state sets forceFails. The refusal
            // changes nothing, so the mount stays and detach can be tried again.
            if (isBusy && (!force || valueAt(state, "/hdiutil/forceFails", false).get<bool>())) {
                inv.err = "hdiutil: couldn't unmount \"disk4\" - Resource busy\n";
                inv.exitCode = 16;
                return;
            }
            // Only a folder this tool made as a mount is ever removed.
            std::error_code ec;
            fs::remove_all(mountPoint, ec);
            mounts.erase(mountPoint);
        });
        return;
    }
    inv.unsupported();
}

} // namespace bw::macos_fake
