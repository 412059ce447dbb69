#pragma once

// The failover saves hand their preference writes to the application's one
// queue of durable preference writes. Until that queue is installed here the
// write runs at once, on the caller's turn of the event loop, and the seam is
// marked as reached without its owner.

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

// One durable preference write; true when the store kept it.
using PrefsWrite = std::function<bool()>;
using PrefsWriteRunner = std::function<QCoro::Task<bool>(PrefsWrite)>;

// Runs the write through the installed runner.
QCoro::Task<bool> runFailoverPrefsWrite(PrefsWrite write);
// Installs the queue's runner; an empty function runs writes at once.
void setFailoverPrefsWriteRunner(PrefsWriteRunner runner);
// The runner over the application's serialized preference-write queue
// (runSerializedPrefsWrite): each write waits for the ones queued before it.
PrefsWriteRunner serializedPrefsWriteRunner();

} // namespace bw
