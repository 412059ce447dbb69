#pragma once

#include "rules/chain_exit_node.h"

#include <QString>

namespace bw {

// Why the chain proxy cannot be switched on with this node: a complete node
// that does not carry UDP and has no consent to send UDP directly, or no
// usable node at all.
QString notInjectableMessage(const ChainExitNode &node);

} // namespace bw
