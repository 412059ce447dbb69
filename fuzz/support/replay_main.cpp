// The main of a fuzz target built for corpus replay inside the sanitized
// build (linked instead of libFuzzer's): every file named, or every file of
// every folder named, goes once through LLVMFuzzerTestOneInput, after the
// empty input libFuzzer always tries first. What libFuzzer's replay would
// stop on stops it here too: a sanitizer report (the sanitizers halt), a
// failed check (abort), an input that runs longer than the timeout, or a
// process that grows past the memory limit.
//
//   bw_replay_<target> [-timeout=S] [-rss_limit_mb=M] FILE_OR_FOLDER...

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

// The input running now, for the timeout's message (a signal handler may
// only write out what is already there).
char g_current[4096] = "(empty input)";

void onTimeout(int)
{
    static const char head[] = "replay: timeout on ";
    [[maybe_unused]] auto a = write(2, head, sizeof head - 1);
    [[maybe_unused]] auto b = write(2, g_current, std::strlen(g_current));
    [[maybe_unused]] auto c = write(2, "\n", 1);
    _exit(70);
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void runOne(const std::string &name, const std::vector<std::uint8_t> &bytes, unsigned timeout, long rssLimitMb)
{
    std::snprintf(g_current, sizeof g_current, "%s", name.c_str());
    alarm(timeout);
    // A copy of exactly the input's size, as libFuzzer passes it, so a read
    // one byte past the end is an AddressSanitizer report.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(bytes.size(), 1)]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : copy.get(), bytes.size());
    alarm(0);
    if (const long rss = peakRssMb(); rss > rssLimitMb) {
        std::fprintf(stderr, "replay: %s grew the process to %ld MB (limit %ld MB)\n", name.c_str(), rss, rssLimitMb);
        std::exit(71);
    }
}

} // namespace

int main(int argc, char **argv)
{
    unsigned timeout = 10;
    long rssLimitMb = 2048;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-timeout=", 0) == 0) {
            timeout = unsigned(std::stoul(arg.substr(9)));
        } else if (arg.rfind("-rss_limit_mb=", 0) == 0) {
            rssLimitMb = std::stol(arg.substr(14));
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(arg)) {
            files.emplace_back(arg);
        } else {
            std::fprintf(stderr, "replay: no file or folder %s\n", arg.c_str());
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    std::signal(SIGALRM, onTimeout);

    runOne("(empty input)", {}, timeout, rssLimitMb);
    for (const auto &path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 2;
        }
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        runOne(path.string(), bytes, timeout, rssLimitMb);
    }
    std::fprintf(stderr, "replay: %zu files ran\n", files.size());
    return 0;
}
