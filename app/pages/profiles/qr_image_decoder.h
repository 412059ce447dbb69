#pragma once

// The QR decoder over the image reader of the screens and zxing-cpp.

#include "platform/qr_decoder.h"

namespace bw {

class ImageQrDecoder final : public QrDecoder
{
public:
    // The image is read as grey levels; QR codes only, the first the
    // reader reports.
    std::optional<QString> firstQrText(const QByteArray &imageBytes) const override;
};

// The one the application installs.
ImageQrDecoder &imageQrDecoder();

} // namespace bw
