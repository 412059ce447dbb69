// The process list "ps -axo comm" prints, read to name the other proxy apps
// running beside this one. Every name read is the lower-case last part of a
// path; the same list printed again as full paths reads the same, and the
// products it names come out sorted and once each.

#include "system_proxy/rival_apps.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QStringList names = parsePsCommands(QString::fromUtf8(fuzz::bytesOf(data, size)));
    QString printed = QStringLiteral("COMMAND\n");
    for (const QString &name : names) {
        BW_FUZZ_CHECK(!name.isEmpty() && !name.contains(QLatin1Char('/')) && name == name.toLower());
        printed += QStringLiteral("/Applications/Some.app/Contents/MacOS/") + name + QLatin1Char('\n');
    }
    BW_FUZZ_CHECK(parsePsCommands(printed) == names);

    const QStringList products = matchRivalApps(names);
    QStringList sorted = products;
    sorted.sort();
    sorted.removeDuplicates();
    BW_FUZZ_CHECK(products == sorted);
    (void)squashForLog(names.join(QLatin1Char(' ')));
    return 0;
}
