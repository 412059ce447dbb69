// A subscription document from the service: the exit-node transformation
// either refuses it (ChainInjectionError), leaves it as it came, or injects
// once, and injecting into its own output gives the same output.

#include "rules/chain_injection.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    ChainExitNode node;
    node.enabled = true;
    node.type = QStringLiteral("socks5");
    node.server = QStringLiteral("exit.example");
    node.port = 1080;
    node.rawProxyFields = Json{{"type", "socks5"}, {"udp", true}};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    ChainInjectionResult once;
    try {
        once = injectChainExitIntoYaml(text, node, QStringLiteral("Proxy"));
    } catch (const ChainInjectionError &) {
        return 0;
    }
    if (!once.injected) {
        BW_FUZZ_CHECK(once.yaml == text && once.chainMembers.isEmpty());
        return 0;
    }
    BW_FUZZ_CHECK(once.mainGroupName == QStringLiteral("Proxy") && !once.chainMembers.isEmpty());
    const ChainInjectionResult twice = injectChainExitIntoYaml(once.yaml, node, QStringLiteral("Proxy"));
    BW_FUZZ_CHECK(twice.injected && twice.yaml == once.yaml && twice.chainMembers == once.chainMembers);
    return 0;
}
