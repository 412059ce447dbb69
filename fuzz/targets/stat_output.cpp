// What "stat -f '%Su:%Sg %Sp'" prints for the core's executable, read to
// tell whether the core holds its privileged owner and set-user-id bit. Only
// an owner of root and a group of admin count; a mode without the set-user-id
// bit never does.

#include "system_proxy/tun_authorization.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QString output = QString::fromUtf8(fuzz::bytesOf(data, size)).trimmed();
    if (!isAuthorizedStatOutput(output))
        return 0;
    BW_FUZZ_CHECK(output.startsWith(QLatin1String("root:admin")));
    BW_FUZZ_CHECK(output.contains(QLatin1String("rws")));
    QString withoutSetUid = output;
    withoutSetUid.replace(QLatin1String("rws"), QLatin1String("rwx"));
    BW_FUZZ_CHECK(!isAuthorizedStatOutput(withoutSetUid));
    return 0;
}
