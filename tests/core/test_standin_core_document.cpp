// What the stand-in core notes of a document it runs, for a run's logs and
// the tests that read them.

#include "core_document.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Every text as the document wrote it: a number the reader keeps as its text
// is that text, not the reader's mark before it, and a text that begins with
// the mark keeps the one it has.
TEST(StandInCoreDocument, NotesGiveTheTextsAsWritten)
{
    auto document = standin::CoreDocument::parseYaml(QByteArrayLiteral(
        "mixed-port: 7890\n"
        "log-level: 0x1F\n"
        "ipv6: yes\n"
        "secret: 0123\n"
        "note: \"\\uFDD00123\"\n"
        "proxies:\n"
        "  - {name: 007, type: ss, server: 1_000, port: 0x1F, password: 0123, dialer-proxy: \"\\uFDD01_000\"}\n"
        "proxy-groups:\n"
        "  - {name: 1_000, type: select, proxies: [007, 12, 1.5]}\n"
        "proxy-providers:\n"
        "  0123: {type: http}\n"));
    ASSERT_TRUE(document) << document.error().toStdString();
    const std::string mark = "\xEF\xB7\x90";
    EXPECT_EQ(standin::CoreDocument::summary(*document), Json::parse(R"({
        "proxies": [{"name": "007", "type": "ss", "server": "1_000", "port": "0x1F",
                     "dialer-proxy": ")" + mark + R"(1_000"}],
        "proxy-groups": [{"name": "1_000", "type": "select", "proxies": ["007", 12, 1.5]}],
        "proxy-providers": ["0123"]})"));

    standin::CoreDocument core;
    core.apply(std::move(*document));
    EXPECT_EQ(core.scalarSettings(), Json::parse(R"({"mixed-port": 7890, "log-level": "0x1F", "ipv6": "yes",
                                                     "note": ")" + mark + R"(0123"})"));
}

} // namespace
