#pragma once

#include "platform/expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace bw {

// gzip format (RFC 1952), not raw zlib.
Expected<QByteArray, QString> gzipCompress(QByteArrayView data, int level = 6);
// Refuses output larger than maxOutput bytes instead of inflating a bomb.
Expected<QByteArray, QString> gzipDecompress(QByteArrayView data, qsizetype maxOutput = qsizetype(1) << 30);

} // namespace bw
