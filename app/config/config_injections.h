#pragma once

// Small pieces the configuration pipeline adds to, or derives from, the core
// configuration document.

#include "platform/json.h"

#include <QString>

namespace bw {

// The sniffer section added to a configuration that has none.
Json buildSnifferConfig(bool overrideDestination);
// True when the configuration's "sniffer" is a map with at least one entry.
bool hasSnifferSection(const Json &config);

// Lower-case hex MD5 of the text's UTF-8 bytes; names provider files.
QString md5Hex(const QString &text);

} // namespace bw
