#include "rules/exit_node_messages.h"

namespace bw {

QString notInjectableMessage(const ChainExitNode &node)
{
    if (isChainExitComplete(node))
        return QStringLiteral("这个出口（") + node.type
               + QStringLiteral("）不承载 UDP，且未授权兼容模式。请重新保存并选择「接受风险并保存」，或改用支持 UDP 的 SOCKS5 出口。");
    return QStringLiteral("还没有保存有效的出口节点配置。");
}

} // namespace bw
