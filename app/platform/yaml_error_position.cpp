/*
 * Formats a parse error's line and column as text, leaving its message out.
 */
#include "platform/yaml_error_position.h"

namespace bw::yaml {

QString yamlErrorPosition(const ParseError &error)
{
    // ParseError defaults both to 0, so one unset field is enough to land here.
    if (error.line <= 0 || error.column <= 0)
        return QStringLiteral("unknown position");
    return QStringLiteral("line %1, col %2").arg(error.line).arg(error.column);
}

} // namespace bw::yaml
