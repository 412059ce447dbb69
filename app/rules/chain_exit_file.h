#pragma once

// Where the exit node is kept: the sealed file "chain_exit_v1.bin" beside the
// profile files, sealed under the storage key, and its per-account archives.

#include "platform/expected.h"
#include "platform/io_result.h"
#include "platform/json.h"
#include "rules/chain_exit_node.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

QString chainExitFilePath();
// "chain_exit_v1." + scope + ".bin" in the same directory.
QString chainExitArchivePath(const QString &scope);

// The stored record, or none when there is no usable file. Fails, keeping
// the file, when the storage key cannot be had.
QCoro::Task<Expected<std::optional<Json>, QString>> readChainExitRecord();
QCoro::Task<IoResult> writeChainExitFile(ChainExitNode node);

} // namespace bw
