#pragma once

#include "platform/yaml.h"

#include <QString>

namespace bw::yaml {

// Where a parse error sits, for log lines that must not quote the document:
// "line L, col C" (both from 1), or "unknown position" when the error carries
// none.
QString yamlErrorPosition(const ParseError &error);

} // namespace bw::yaml
