// What the disk-image installer reads of the tools it runs: the mount point
// in "hdiutil attach -plist", the bundle identifier "defaults read" prints and
// the user and group of "id". The first byte picks the reader. A mount point
// is only ever a folder below the volumes folder, and a value read is never
// empty nor padded.

#include "shell/relocator.h"
#include "support/fuzz_support.h"
#include "update/dmg_installer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::Input input(data, size);
    const int kind = input.byte() % 3;
    const int exitCode = input.byte() % 3 == 0 ? 0 : 1;
    const QString text = QString::fromUtf8(input.rest());
    if (kind == 0) {
        const std::optional<QString> mount = mountPointFromAttachPlist(text, QStringLiteral("/Volumes"));
        if (mount) {
            BW_FUZZ_CHECK(mount->startsWith(QLatin1String("/Volumes/")) && mount->size() > 9);
            BW_FUZZ_CHECK(!mount->contains(QLatin1String("/../")) && !mount->endsWith(QLatin1String("/..")));
            BW_FUZZ_CHECK(!mount->contains(QLatin1Char('<')));
        }
        return 0;
    }
    const std::optional<QString> value =
        kind == 1 ? plistValueFromDefaults(exitCode, text) : idOutputValue(exitCode, text);
    if (value && kind == 2) {
        BW_FUZZ_CHECK(exitCode == 0 && !value->isEmpty() && value->trimmed() == *value);
    }
    if (value && kind == 1)
        BW_FUZZ_CHECK(exitCode == 0);
    return 0;
}
