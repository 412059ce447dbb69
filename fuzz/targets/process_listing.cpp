// The process list "ps -axww -o pid= -o command=" prints, read at start to
// find the tools a killed run's system proxy write left running, which are
// then ended. Whatever the bytes, every process read has a pid a signal can
// be sent to alone (never 0 or a group) and a trimmed command of one line; the
// list printed again reads the same; and only a networksetup command of the
// noted write on a noted service is taken for one of its tools.

#include "support/fuzz_support.h"
#include "system_proxy/unfinished_write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const std::optional<QList<ListedProcess>> listing = parseProcessListing(QString::fromUtf8(fuzz::bytesOf(data, size)));
    if (!listing)
        return 0;
    BW_FUZZ_CHECK(!listing->isEmpty());
    UnfinishedWriteNote note;
    note.run = QStringLiteral("run");
    note.port = 7890;
    note.services = {QStringLiteral("Wi-Fi"), QStringLiteral("Thunderbolt Bridge")};
    QString printed;
    for (const ListedProcess &process : *listing) {
        BW_FUZZ_CHECK(process.pid > 0);
        BW_FUZZ_CHECK(process.command == process.command.trimmed() && !process.command.contains(QLatin1Char('\n')));
        printed += QStringLiteral("%1 ").arg(process.pid, 5) + process.command + QLatin1Char('\n');
        if (isToolOfWrite(process.command, note)) {
            const QString program = process.command.section(QLatin1Char(' '), 0, 0);
            const QString rest = process.command.section(QLatin1Char(' '), 2);
            BW_FUZZ_CHECK(program.section(QLatin1Char('/'), -1) == QLatin1String("networksetup"));
            BW_FUZZ_CHECK(rest.startsWith(QLatin1String("Wi-Fi ")) || rest.startsWith(QLatin1String("Thunderbolt Bridge ")));
        }
    }
    BW_FUZZ_CHECK(parseProcessListing(printed) == listing);
    return 0;
}
