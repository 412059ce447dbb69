#pragma once

#include <QString>

namespace bw {

// Deletes a file-system entry when there is one: a file or link, or, when
// recursive, a directory with its contents. A symlink is removed itself,
// never followed. False when an entry was there and could not be removed.
bool deleteIfExists(const QString &path, bool recursive = false);

} // namespace bw
