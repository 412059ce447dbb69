/*
 * Turns bytes from the secure random source into hex text, two digits a byte, and zeroes the raw
 * bytes once the text is built.
 */
#include "platform/random_hex.h"

#include "platform/crypto.h"
#include "platform/secret_bytes.h"

namespace bw {

namespace {

QString randomHexOfBytes(qsizetype count)
{
    QByteArray bytes = crypto::randomBytes(count);
    QString out;
    out.reserve(count * 2);
    for (char b : bytes)
        out += hexByte(static_cast<unsigned char>(b));
    zeroBytes(bytes);
    return out;
}

} // namespace

QString hexByte(int value)
{
    // The mask keeps the result at two digits for any int: -1 gives "ff" and 256 gives "00".
    return QString::number(value & 0xff, 16).rightJustified(2, QLatin1Char('0'));
}

QString randomHex64()
{
    return randomHexOfBytes(32);
}

QString randomHex24()
{
    return randomHexOfBytes(12);
}

QString randomHex32()
{
    return randomHexOfBytes(16);
}

} // namespace bw
