// The QR decoder over real images that zxing's writer makes here.

#include "pages/profiles/qr_image_decoder.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

// The macro has to stand before the ZXing headers, since it can only affect headers read after it.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

namespace {

using namespace bw;

QImage qrImage(const std::string &text, int size = 240)
{
    // The margin of 4 keeps a light border around the code. The writer decides the final matrix
    // size, so the image below takes its width and height from the matrix and not from size.
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, size, size);
    QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// Encodes in memory, because the decoder is given the bytes of an image file and not pixels.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(QrImageDecoderTest, ReadsTheFirstQrCode)
{
    const ImageQrDecoder decoder;
    EXPECT_EQ(decoder.firstQrText(png(qrImage("https://127.0.0.1:8080/sub?token=a"))),
              QStringLiteral("https://127.0.0.1:8080/sub?token=a"));
    EXPECT_EQ(decoder.firstQrText(png(qrImage("plain words"))), QStringLiteral("plain words"));

    // Two codes, one above the other: the upper one is reported first.
    const QImage upper = qrImage("http://127.0.0.1/first");
    const QImage lower = qrImage("http://127.0.0.1/second");
    // With matrices of 240 by 240 the canvas is 520 high, and the lower code starts at 280 after
    // 40 white rows.
    QImage both(upper.width(), upper.height() + lower.height() + 40, QImage::Format_Grayscale8);
    both.fill(Qt::white);
    {
        // The inner block ends the painter before png() reads the image.
        QPainter painter(&both);
        painter.drawImage(0, 0, upper);
        painter.drawImage(0, upper.height() + 40, lower);
    }
    EXPECT_EQ(decoder.firstQrText(png(both)), QStringLiteral("http://127.0.0.1/first"));

    // No image, or an image without a code.
    EXPECT_EQ(decoder.firstQrText("not an image"), std::nullopt);
    // Unlike the bytes above, this is a valid PNG, so the empty result comes from the search for a
    // code.
    QImage blank(200, 200, QImage::Format_Grayscale8);
    blank.fill(Qt::white);
    EXPECT_EQ(decoder.firstQrText(png(blank)), std::nullopt);
}

} // namespace
