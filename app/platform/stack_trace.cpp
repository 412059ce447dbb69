#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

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
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                          &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : symbol);
}

} // namespace

QString currentStackTrace(int maxFrames)
{
    if (maxFrames <= 0)
        return QStringLiteral("(no stack trace)");
    // One more than asked, for this function's own frame.
    std::vector<void *> frames(static_cast<size_t>(maxFrames) + 1);
    const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
    QStringList lines;
    for (int i = 1; i < count; ++i) {
        Dl_info info{};
        const bool known = dladdr(frames[static_cast<size_t>(i)], &info) != 0;
        QString module = QStringLiteral("?");
        quintptr offset = reinterpret_cast<quintptr>(frames[static_cast<size_t>(i)]);
        if (known && info.dli_fname != nullptr) {
            module = QString::fromUtf8(info.dli_fname).section(QLatin1Char('/'), -1);
            offset -= reinterpret_cast<quintptr>(info.dli_fbase);
        }
        lines.append(QStringLiteral("#%1 %2 (%3+0x%4)")
                         .arg(i - 1)
                         .arg(frameName(known ? info.dli_sname : nullptr), module, QString::number(offset, 16)));
    }
    return lines.isEmpty() ? QStringLiteral("(no stack trace)") : lines.join(QLatin1Char('\n'));
}

} // namespace bw
