/*
 * Feeds short YAML texts to the managed-config classifier and checks the verdict and its detail
 * for each.
 */
#include "storage/vault/managed_config_classifier.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(ManagedConfigClassifier, Verdicts)
{
    using V = ManagedConfigVerdict;
    // Types are trimmed and compared without case, so ' DIRECT ' is no remote node, and neither is
    // reject-drop. A numeric type or a plain string in the list is passed over without an error.
    // Providers alone also give noRemoteNodes, with a detail of their own. Text that does not
    // parse is undecidable, which must stay distinct from having no nodes.
    const struct
    {
        const char *text;
        V verdict;
        const char *detail;
    } cases[] = {
        {"  \n ", V::noRemoteNodes, "blank"},
        {"- a\n- b\n", V::noRemoteNodes, "top-level-not-map"},
        {"mode: rule\n", V::noRemoteNodes, "no-proxies"},
        {"proxies: []\nproxy-providers: null\n", V::noRemoteNodes, "no-proxies"},
        {"proxies: []\nproxy-providers: {p: {type: http}}\n", V::noRemoteNodes, "provider-only"},
        {"proxies:\n  - {name: v, type: vmess}\n", V::hasRemoteNodes, ""},
        {"proxies:\n  - {name: t, type: trojan}\n", V::hasRemoteNodes, ""},
        {"proxies:\n  - {name: d, type: ' DIRECT '}\n  - {name: x, type: reject-drop}\n", V::noRemoteNodes,
         "no-proxies"},
        {"proxies:\n  - {name: n, type: 5}\n  - plain\n", V::noRemoteNodes, "no-proxies"},
        {"proxies: [unclosed\n", V::undecidable, "ParseError"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const ManagedConfigClassification got = classifyManagedConfig(QString::fromUtf8(c.text));
        EXPECT_EQ(got.verdict, c.verdict);
        EXPECT_EQ(got.detail, QString::fromUtf8(c.detail));
    }
}

} // namespace
} // namespace bw
