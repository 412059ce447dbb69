#pragma once

// Reading a QR code out of an image file's bytes. The decoder sits with the
// screens (it needs an image reader); until one is installed no image holds
// a code.

#include "platform/replaceable.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bw {

class QrDecoder
{
public:
    virtual ~QrDecoder() = default;
    // The text of the first QR code found (other barcode formats are not
    // looked for); none when the bytes are no image or hold no code.
    virtual std::optional<QString> firstQrText(const QByteArray &imageBytes) const
    {
        (void)imageBytes;
        return std::nullopt;
    }
};

inline Replaceable<QrDecoder *> &installedQrDecoder() { return processWideSlot<QrDecoder *>(); }
inline QrDecoder &qrDecoder()
{
    static QrDecoder none;
    return installedQrDecoder().currentOr(none);
}

} // namespace bw
