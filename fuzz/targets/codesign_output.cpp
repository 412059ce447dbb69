// What "codesign -dv" prints on its standard error and what "defaults read"
// prints, read when the app decides which installed copy to keep. The first
// byte picks the tool, the rest is its output. A team that reads is the
// trimmed text after the marker, never empty and never "not set"; printed
// again it reads the same, and a failed run reads as nothing.

#include "shell/relocator.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size == 0)
        return 0;
    const QString output = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));
    if (data[0] % 2 == 0) {
        BW_FUZZ_CHECK(!signingTeamFromCodesign(1, output));
        const std::optional<QString> team = signingTeamFromCodesign(0, output);
        if (!team)
            return 0;
        BW_FUZZ_CHECK(!team->isEmpty() && *team == team->trimmed() && *team != QLatin1String("not set"));
        BW_FUZZ_CHECK(!team->contains(QLatin1Char('\n')));
        const QString printed = QStringLiteral("Executable=/Applications/A.app/Contents/MacOS/A\n"
                                               "Identifier=com.example.a\nAuthority=Developer ID Application\n"
                                               "TeamIdentifier=") + *team + QStringLiteral("\nSealed Resources version=2\n");
        BW_FUZZ_CHECK(signingTeamFromCodesign(0, printed) == team);
        return 0;
    }
    BW_FUZZ_CHECK(!plistValueFromDefaults(1, output));
    const std::optional<QString> value = plistValueFromDefaults(0, output);
    if (value)
        BW_FUZZ_CHECK(!value->isEmpty() && plistValueFromDefaults(0, *value + QLatin1Char('\n')) == value);
    return 0;
}
