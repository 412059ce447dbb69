/*
 * Turns the return addresses on the calling thread's stack into readable lines. The raw list is
 * cut to start at the caller, then dladdr looks up module and symbol for each remaining address.
 * What it cannot find is shown as "?", so the frame still gets its line.
 */
#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace bw {

namespace {

QString frameName(const char *symbol)
{
    if (symbol == nullptr || *symbol == '\0')
        return QStringLiteral("?");
    int status = 0;
    // The demangler returns a malloc'ed buffer, hence std::free. It rejects a plain C name such as
    // main with a non-zero status, and the symbol is then shown unchanged.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                          &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : symbol);
}

} // namespace

// Must stay out of line: inlined, __builtin_return_address(0) would give the return address of the
// enclosing function instead.
__attribute__((noinline)) QString currentStackTrace(int maxFrames)
{
    if (maxFrames <= 0)
        return QStringLiteral("(no stack trace)");
    // A few more than asked, for this function's own frames: how many the
    // unwinder reports before the caller's differs (a sanitizer's own
    // backtrace adds none), so the list starts where the caller returns to.
    constexpr int kOwnFrames = 4;
    std::vector<void *> frames(static_cast<size_t>(maxFrames + kOwnFrames));
    const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
    void *const caller = __builtin_return_address(0);
    int first = 1;
    for (int i = 0; i < std::min(count, kOwnFrames + 1); ++i)
        if (frames[static_cast<size_t>(i)] == caller) {
            first = i;
            break;
        }
    // With maxFrames 32 there are 36 slots; a caller found at index 2 gives frames 2 to 33.
    const int end = std::min(count, first + maxFrames);
    QStringList lines;
    for (int i = first; i < end; ++i) {
        Dl_info info{};
        const bool known = dladdr(frames[static_cast<size_t>(i)], &info) != 0;
        QString module = QStringLiteral("?");
        quintptr offset = reinterpret_cast<quintptr>(frames[static_cast<size_t>(i)]);
        if (known && info.dli_fname != nullptr) {
            module = QString::fromUtf8(info.dli_fname).section(QLatin1Char('/'), -1);
            offset -= reinterpret_cast<quintptr>(info.dli_fbase);
        }
        // The three strings go in with one arg() call, so a percent sign in a symbol or module
        // name is not taken for a placeholder.
        lines.append(QStringLiteral("#%1 %2 (%3+0x%4)")
                         .arg(i - first)
                         .arg(frameName(known ? info.dli_sname : nullptr), module, QString::number(offset, 16)));
    }
    return lines.isEmpty() ? QStringLiteral("(no stack trace)") : lines.join(QLatin1Char('\n'));
}

} // namespace bw
