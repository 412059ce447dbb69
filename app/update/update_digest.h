#pragma once

// The SHA-256 contract of a downloaded update.

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class QThread;

namespace bw {

// Whether the file's SHA-256 is the expected digest, lower-cased and with its
// first "sha256:" taken out (nothing is trimmed). The file is hashed in
// chunks on a background worker; a read error is logged and gives false.
QCoro::Task<bool> verifySha256(QString file, QString expected);

// The 64 lower-case hex digits of the bytes' SHA-256.
QString sha256Hex(const QByteArray &bytes);
// "sha256:" and the same digits.
QString sha256Tagged(const QByteArray &bytes);

// Hashes a file in chunks on the calling thread: 64 lower-case hex digits.
// Throws std::runtime_error when the file cannot be opened or read.
QString sha256FileHex(const QString &file);

// Called on the thread that hashes, before it starts; for tests.
void setDigestThreadObserver(std::function<void(QThread *)> observer);

} // namespace bw
