#pragma once

#include "platform/expected.h"
#include "platform/json.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <string>

// Qt's keyword macro `emit` expands to nothing and would swallow the name of
// yaml::emit below and at every call; files that include this header signal
// with Q_EMIT.
#ifdef emit
#undef emit
#endif

namespace bw::yaml {

struct ParseError
{
    QString message; // includes line and column
    int line = 0;    // 1-based
    int column = 0;  // 1-based
};

// Reads one YAML document into JSON by the YAML 1.2 core schema: true/false,
// null and ~, integers (0x, 0o too), floats (.inf, .nan too), everything else a
// string; a quoted scalar is always a string. Anchors, aliases and "<<" merge
// keys are resolved. An empty document reads as null.
Expected<Json, ParseError> parse(QByteArrayView text);

struct ParseLimits
{
    // An alias copies its anchored value, so a few lines of nested aliases can
    // ask for billions of nodes; a document that expands beyond this many
    // nodes is refused. A 10,000-proxy subscription has a few hundred thousand.
    std::size_t maxNodes = 10'000'000;
};

Expected<Json, ParseError> parse(QByteArrayView text, const ParseLimits &limits);

// Writes JSON as block-style YAML that parse() reads back to the same value,
// keys in their order; strings that would read as another type are quoted.
std::string emit(const Json &value);

} // namespace bw::yaml
