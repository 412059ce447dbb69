// The image a user picks to read a subscription link from. The first byte
// picks the input's form: the image file's bytes as they are, or a text that
// is drawn as a QR code into a PNG here, which must read back to that text.

#include "pages/profiles/qr_image_decoder.h"
#include "support/fuzz_support.h"

#include <QBuffer>
#include <QImage>

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <exception>

namespace {

QByteArray qrPng(const std::string &text)
{
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                        .setMargin(4)
                                        .setEncoding(ZXing::CharacterSet::UTF8)
                                        .encode(text, 0, 0);
    // Three pixels a module, so no module is lost to scaling.
    const int scale = 3;
    QImage image(matrix.width() * scale, matrix.height() * scale, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            line[x] = matrix.get(x / scale, y / scale) ? 0 : 255;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size == 0)
        return 0;
    fuzz::ensureApp();
    static const ImageQrDecoder decoder;
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)decoder.firstQrText(rest);
        return 0;
    }
    const QString text = QString::fromUtf8(rest);
    // Only texts that are whole UTF-8 and fit one code.
    if (text.isEmpty() || text.toUtf8() != rest || rest.size() > 1000)
        return 0;
    QByteArray png;
    try {
        png = qrPng(rest.toStdString());
    } catch (const std::exception &) {
        return 0;
    }
    BW_FUZZ_CHECK(decoder.firstQrText(png) == text);
    return 0;
}
