// The /proc texts the host's forensics scan reads about other processes:
// stat, status, the boot time and the socket tables, and the replies of the
// kernel's socket diagnostics. Their names and paths
// are chosen by whoever started the process, so any bytes must parse or be
// refused without harm. The first byte picks the reader.

#include "process_facts.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    using namespace bw::host;
    if (size == 0)
        return 0;
    const QByteArray text = fuzz::bytesOf(data + 1, size - 1);
    switch (data[0] % 8) {
    case 0:
        if (const auto stat = proc_text::parseStat(text)) {
            // The name sits between the first "(" and the last ")", whatever it holds.
            const qsizetype open = text.indexOf('(');
            BW_FUZZ_CHECK(stat->comm == text.mid(open + 1, text.lastIndexOf(')') - open - 1));
            BW_FUZZ_CHECK(proc_text::statusOfState(stat->state) <= 5);
        }
        break;
    case 1:
        proc_text::parseStatusUids(text);
        proc_text::parseBootTime(text);
        break;
    case 2:
    case 3:
    case 4: {
        const bool v6 = data[0] % 8 == 3;
        const bool tcp = data[0] % 8 != 4;
        for (const QByteArray &line : text.split('\n'))
            if (const auto inet = proc_text::parseInetLine(line, v6, tcp)) {
                BW_FUZZ_CHECK(inet->rec.lport >= 0 && inet->rec.lport <= 65535);
                BW_FUZZ_CHECK(inet->rec.family == (v6 ? QStringLiteral("v6") : QStringLiteral("v4")));
                BW_FUZZ_CHECK(!v6 || inet->rec.laddr == QStringLiteral("[v6]"));
                BW_FUZZ_CHECK(v6 || inet->rec.laddr.count(QLatin1Char('.')) == 3);
                BW_FUZZ_CHECK(v6 || inet->rec.wildcard == (inet->rec.laddr == QStringLiteral("0.0.0.0")));
            }
        break;
    }
    case 5:
        for (const QByteArray &line : text.split('\n'))
            proc_text::parseUnixLine(line);
        break;
    case 7: {
        const proc_text::UnixDiagReply reply = proc_text::parseUnixDiagReply(text);
        // Every entry came from a whole message at least its header long.
        BW_FUZZ_CHECK(qsizetype(reply.entries.size()) * 32 <= text.size());
        BW_FUZZ_CHECK(!(reply.ended && reply.failed));
        break;
    }
    case 6:
        if (const auto inode = proc_text::socketInode(text))
            BW_FUZZ_CHECK(proc_text::socketInode("socket:[" + QByteArray::number(qulonglong(*inode)) + "]") == inode);
        proc_text::cstrN(text.constData(), text.size());
        break;
    }
    return 0;
}
