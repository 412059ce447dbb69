#pragma once

#include <QString>

namespace bw {

// True when text begins with "http://", "https://" or "ftp://", letter case
// significant: the one check of every field that takes an address.
bool isUrl(const QString &text);

} // namespace bw
