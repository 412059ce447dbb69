// The check whether a stored profile can still be read, over whatever lies in
// its sealed file: usable exactly when the bytes open under the storage key
// (no plaintext copy exists here), and never undecided over a file that reads.

#include "storage/vault/profile_files.h"
#include "storage/vault/stored_profile_reads.h"
#include "support/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    constexpr qint64 id = 7;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString bin = profileBinPath(id);
    QDir().mkpath(QFileInfo(bin).absolutePath());
    QFile file(bin);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::fail(__FILE__, __LINE__, "profile file not written");
    file.close();

    const ProfileReadability readability = fuzz::run(probeProfileReadability(id));
    BW_FUZZ_CHECK(readability != ProfileReadability::indeterminate);
    BW_FUZZ_CHECK((readability == ProfileReadability::usable) == fuzz::opensUnderStorageKey(bytes));
    BW_FUZZ_CHECK(fuzz::run(isProfileReadable(id)) == (readability == ProfileReadability::usable));
    BW_FUZZ_CHECK(QFile::exists(bin));
    return 0;
}
