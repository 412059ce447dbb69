/*
 * Decodes image bytes to grey pixels and returns the text of the first valid QR code, or nothing
 * when the image cannot be read or holds none.
 */
#include "pages/profiles/qr_image_decoder.h"

#include <QImage>

// Text as UTF-8 rather than wide strings.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace bw {

std::optional<QString> ImageQrDecoder::firstQrText(const QByteArray &imageBytes) const
{
    QImage image;
    if (!image.loadFromData(imageBytes))
        return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only points into grey, which must outlive the read. QImage pads rows to four bytes:
    // 101 pixels take 104.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            return QString::fromStdString(result.text());
    }
    return std::nullopt;
}

ImageQrDecoder &imageQrDecoder()
{
    static ImageQrDecoder decoder;
    return decoder;
}

} // namespace bw
