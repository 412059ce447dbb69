#include "release_image.h"

#include "platform/crypto.h"

namespace bw::service {

QByteArray releaseImage(const Json &release)
{
    const qint64 size = std::clamp<qint64>(release.value("image_size", kDefaultImageSize), 1, 64LL * 1024 * 1024);
    QByteArray block = crypto::sha256(QByteArray::fromStdString("image|" + release.value("version", std::string())));
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) {
        out += block;
        block = crypto::sha256(block);
    }
    out.truncate(size);
    return out;
}

Json withImageFacts(Json release)
{
    if (!release.contains("sha256") || !release.contains("file_size")) {
        const QByteArray image = releaseImage(release);
        if (!release.contains("sha256"))
            release["sha256"] = crypto::toHex(crypto::sha256(image)).toStdString();
        if (!release.contains("file_size"))
            release["file_size"] = image.size();
    }
    return release;
}

} // namespace bw::service
