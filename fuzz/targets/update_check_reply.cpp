// The update check's reply data: any bytes either fail to parse as JSON, are
// refused with the format error, or give an info that reads the same a second
// time; the platform and version tests over it never throw anything but the
// format error.

#include "support/fuzz_support.h"
#include "update/update_check_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const Json reply = Json::parse(data, data + size, nullptr, false);
    if (reply.is_discarded())
        return 0;
    std::optional<UpdateInfo> info;
    try {
        info = parseUpdateInfo(reply);
    } catch (const UpdateFormatError &) {
        return 0;
    }
    BW_FUZZ_CHECK(parseUpdateInfo(reply) == *info);
    BW_FUZZ_CHECK(info->versionCode == parseLenientInt(reply.value("version_code", Json())));
    for (auto it = info->archDownloads.cbegin(); it != info->archDownloads.cend(); ++it)
        BW_FUZZ_CHECK(!it->url.isEmpty());
    const bool usable = isInstallerUrlForPlatform(*info);
    BW_FUZZ_CHECK(!usable || isInstallerExtensionOk(info->downloadUrl));
    try {
        BW_FUZZ_CHECK(compareVersionStrings(info->version, info->version) == 0);
        BW_FUZZ_CHECK(compareVersionStrings(info->version, QStringLiteral("0.0.0")) >= -1);
    } catch (const UpdateFormatError &) {
    }
    return 0;
}
