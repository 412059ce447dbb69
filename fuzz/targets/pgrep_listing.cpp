// The process listing pgrep prints, read to tell the other client from this
// process and its core: whatever the bytes, a listing in which every line
// names the core's socket never counts as the other client, and knowing less
// about our core never turns the other client into ours.

#include "shell/legacy_scrub.h"
#include "support/fuzz_support.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QByteArray output = fuzz::bytesOf(data, size);
    const bool other = pgrepListsOtherClient(output, 100, 200, QStringLiteral("/opt/core"));

    QByteArray marked;
    for (const QByteArray &line : output.split('\n'))
        marked += line + ' ' + kCoreSocketNamePart + "1.sock\n";
    BW_FUZZ_CHECK(!pgrepListsOtherClient(marked, 100, 200, QStringLiteral("/opt/core")));

    if (!other)
        return 0;
    // Something numbered and not ours was listed: it stays so without the
    // core's path.
    BW_FUZZ_CHECK(pgrepListsOtherClient(output, 100, 200, QString()));
    return 0;
}
