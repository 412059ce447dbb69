#pragma once

// What the chain page's cards show of the saved exit node: only the fields a
// card names, already written out. The node's raw fields (its password or
// UUID among them) never reach a card.

#include "rules/chain_exit_node.h"

#include <QString>
#include <QVariantMap>

namespace bw {

// The test time in local time as "2025-03-07 09:05".
QString chainTestTimeText(qint64 epochMs);

// {title, protocol, address, lastTest, udpDirect}: udpDirect is true when
// the user let UDP leave the machine directly for an exit that cannot carry
// it.
QVariantMap savedExitNodeCardFields(const ChainExitNode &node);

} // namespace bw
