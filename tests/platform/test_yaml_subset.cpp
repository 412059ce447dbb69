// The in-place read of the usual part of YAML against libyaml's read of the
// same text: where the subset reads a text, libyaml must read it to the same
// value, typed alike and keys in the same order; where it leaves a text to
// libyaml, parse() gives libyaml's value or error.

#include "platform/yaml.h"
#include "support/json_alike.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace bw;

namespace {

// Runs the in-place reader and the libyaml reader over the same bytes and compares what they give.
// One test holds texts that must be read in place, one holds texts that must be declined, one
// covers node limits and nesting depth, and the last makes seeded random edits and checks whatever
// is still read. subsetAgrees carries the comparison for the first and the last; it records
// mismatches as test failures and returns only whether the subset took the text. The view made
// here borrows the string's bytes, so the string must stay alive while a reader uses it.
QByteArrayView subsetTextView(const std::string &text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Whether the subset read the text, after checking that what it read is
// libyaml's value.
bool subsetAgrees(const std::string &text, const yaml::ParseLimits &limits = {})
{
    const auto subset = yaml::readSubset(subsetTextView(text), limits);
    const auto full = yaml::readWithLibyaml(subsetTextView(text), limits);
    // Declining is no failure at this point. The fixed cases wrap the call in EXPECT_TRUE, while
    // the edit loop only counts the texts that were read.
    if (!subset)
        return false;
    // The streamed part is evaluated only when the expectation fails, so error() isn't asked of a
    // result that holds a value.
    EXPECT_TRUE(full.hasValue()) << "the subset read a text libyaml refuses (" << full.error().message.toStdString()
                                 << "):\n"
                                 << text;
    // EXPECT_TRUE above doesn't leave the function, so the value has to be checked again before it
    // is dereferenced.
    if (full.hasValue())
        EXPECT_TRUE(test::jsonAlike(*subset, *full)) << "text:\n"
                                               << text << "\nsubset:\n"
                                               << subset->dump(1) << "\nlibyaml:\n"
                                               << full->dump(1);
    // True even after a mismatch was recorded; a caller that wants to stop on one has to ask
    // HasFailure().
    return true;
}

// Also the first seed of the edit test, which uses it with the nested line still in. It repeats
// the key `mode` and has both a quoted and a plain `<<`, so the handling of duplicates and of
// merge keys is compared too.
const char *const kUsualSubscription = R"(# a provider's subscription
---
mixed-port: 7890
allow-lan: false
mode: rule
ipv6: ~
secret: ""
external-controller: '127.0.0.1:9090'
dns:
  enable: true
  nameserver: [223.5.5.5, "tls://dns.example:853", 0x10, 0123, 1_000, .5, -1, +1, 1e3]
  fallback:
    - https://1.1.1.1/dns-query   # a comment after a value
    - 8.8.8.8

  fake-ip-filter: []
  empty-map: {}
proxies:
  - {name: 🇭🇰 香港 01, server: hk.example.com, port: 443, type: vmess, uuid: 0b1c2d3e-4f5a-6b7c-8d9e-0f1a2b3c4d5e, ws-opts: {path: /ray?ed=2048, headers: {Host: cdn.example.com}}, udp: true}
  - {name: "🇯🇵 日本 02", server: 'jp.example.com', port: 8443, type: ss, cipher: aes-256-gcm, password: a#b!c&d*e}
  - name: 美国 03 ⚡
    type: trojan
    server: us.example.com
    port: 443
    password: 'p@ss: word'
    sni:
    alpn:
    - h2
    - http/1.1
  -
    name: "four"
    type: ss
  - - nested
proxy-groups:
  - name: 节点选择
    type: select
    proxies: [🇭🇰 香港 01, "🇯🇵 日本 02", 美国 03 ⚡, DIRECT]
  - name: auto
    type: url-test
    url: http://www.gstatic.com/generate_204
    interval: 300
    proxies:
      - 🇭🇰 香港 01
      -
      - 美国 03 ⚡
rules:
- DOMAIN-SUFFIX,google.com,节点选择
- IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
- MATCH,DIRECT # last
"quoted key": 1
'single': [a,b, c ,d]
key with spaces : value with:colon inside
yes: no
on: off
null: true
"<<": 1
<<: {merged: 1, mode: ignored}
mode: twice
)";

TEST(YamlSubset, ReadsTheUsualPartAsLibyamlDoes)
{
    // Everything in this text is inside the subset but "- - nested", which is
    // left to libyaml; without it the subset reads the whole text.
    std::string text = kUsualSubscription;
    EXPECT_FALSE(yaml::readSubset(subsetTextView(text), {}));
    const std::string nested = "  - - nested\n";
    // Depends on the exact spelling and indent of that line above: if find() missed it, erase()
    // would get npos and throw std::out_of_range.
    text.erase(text.find(nested), nested.size());
    EXPECT_TRUE(subsetAgrees(text));

    // Some texts end without a newline, so the end of input must close a value as well.
    // 9223372036854775808 is one past the largest signed 64-bit integer and 99999999999999999999
    // is past the unsigned range, so number typing is compared at both edges.
    const char *const cases[] = {
        "a: 1",
        "a:",
        "- a\n- b\n",
        "-\n- b:\n-\n  c: 1\n",
        "a:\n- x\n- y\nb:\n  - z\nc: 1\n",
        "- k:\n  - x\n  j: 2\n- k2: v\n",
        "-   a: 1\n    b: 2\n-  c\n",
        "a: {}\nb: []\nc: { }\nd: [ ]\n",
        "a: [[1, [2]], {b: [c, {d: e}]}]\n",
        "a: {b: c , d: e}\n",
        "a: 'x y'   # c\nb: \"\"\nc: ''\n",
        "# only a comment first\n\n\na: 1\n   # indented comment\nb: 2 # end",
        "a: -1\nb: -x\nc: ---\nd: x---\n",
        "a: 'it is'\n'b c': \"d: e\"\n",
        "a: url://x:1/y#z\nb: a#b\n",
        "a:\n  b:\n    c:\n      d: deep\n  e: back\nf: top\n",
        "a: 1\na: 2\n",
        "<<: {x: 1}\ny: 2\n",
        "k: .inf\nl: -.Inf\nm: .NaN\nn: 1.5e+3\no: 9223372036854775808\np: 99999999999999999999\n",
        "t: true\nf: False\nn: NULL\nq: ~\n",
        "a: 😀 emoji 🇺🇸\n",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(subsetAgrees(c));
    }
}

TEST(YamlSubset, LeavesTheRestToLibyaml)
{
    // Longer than the 1024 characters YAML allows a simple key; used below as a block key and as a
    // flow key.
    const std::string longKey(1100, 'k');
    // Valid and malformed YAML are mixed on purpose, as only the declining is common to them.
    // Literals such as "\xC2\x85" "c\n" are split because a hex escape takes every hex digit that
    // follows, and `c` or `a` would be swallowed.
    const std::vector<std::string> outside = {
        "",
        "# nothing but a comment\n",
        "scalar at the top\n",
        "  a: indented document\n",
        "a: &x 1\nb: *x\n",
        "a: !!str 1\n",
        "%YAML 1.1\n---\na: 1\n",
        "a: |\n  block\n",
        "a: >\n  folded\n",
        "a: plain\n  over two lines\n",
        "- a\n  b\n",
        "a: [1,\n  2]\n",
        "a: \"esc\\n\"\n",
        "a: 'it''s'\n",
        "a: 1\n---\nb: 2\n",
        "a: 1\n...\n",
        "---\n---\n",
        "? a\n: b\n",
        "a:\tb\n",
        "a: b\r\n",
        "a: b\xC2\x85" "c\n",
        "\xEF\xBB\xBF" "a: 1\n",
        "a: b\xE2\x80\xA8" "c\n",
        longKey + ": v\n",
        "a: {" + longKey + ": v}\n",
        "a: {b: 2001:db8::1}\n",
        "a: {b:c}\n",
        "a: [b, ]\n",
        "a: {b, c}\n",
        "a: {b: }\n",
        "a: - b\n",
        "a: b: c\n",
        "a: 'x' y\n",
        "a: 'x'# c\n",
        "a:\n  b: 1\n c: 2\n",
        "a:\n  - b\n - c\n",
        "a: 1\n  b: 2\n",
        "a:\n  just a scalar\n",
        "- - a\n",
        "[a, b]\n",
        "a: b #c: d\n  e\n",
        "a: ]\n",
        "a: @x\n",
        "a: `x`\n",
        "a: ,x\n",
        "a: :x\n",
        "a: ?x\n",
        "a: [-]\n",
    };
    for (const std::string &text : outside) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(yaml::readSubset(subsetTextView(text), {}));
        // parse() gives what libyaml gives, value or error.
        const auto parsed = yaml::parse(subsetTextView(text));
        const auto full = yaml::readWithLibyaml(subsetTextView(text), {});
        // Fatal, because the branch below is chosen by `full` alone and then takes the value or
        // the error from `parsed` too.
        ASSERT_EQ(parsed.hasValue(), full.hasValue());
        if (full.hasValue())
            EXPECT_TRUE(test::jsonAlike(*parsed, *full));
        else
            EXPECT_EQ(parsed.error().message, full.error().message);
    }
}

TEST(YamlSubset, LimitsAndDepthAreTheReaders)
{
    // A text the reader refuses inside the subset is read again by libyaml,
    // whose marks place the error.
    yaml::ParseLimits limits;
    // The six list items alone exceed five, so the text is refused for its size although its
    // syntax is within the subset.
    limits.maxNodes = 5;
    const std::string many = "a: [1, 2, 3, 4, 5, 6]\n";
    EXPECT_FALSE(yaml::readSubset(subsetTextView(many), limits));
    const auto refused = yaml::parse(subsetTextView(many), limits);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().message, yaml::readWithLibyaml(subsetTextView(many), limits).error().message);

    // Deep flow nesting stops the scan early and is libyaml's to refuse.
    const std::string deep = "a: " + std::string(600, '[') + std::string(600, ']') + "\n";
    EXPECT_FALSE(yaml::readSubset(subsetTextView(deep), {}));
    EXPECT_FALSE(yaml::parse(subsetTextView(deep)).hasValue());
    std::string deepBlock;
    // Line i is indented by i spaces, so each `k` is the value of the one before: 200 nested
    // mappings. The subset declines this depth, yet parse() must still succeed through libyaml, so
    // declining must not turn into an error.
    for (int i = 0; i < 200; ++i)
        deepBlock += std::string(std::size_t(i), ' ') + "k:\n";
    EXPECT_FALSE(yaml::readSubset(subsetTextView(deepBlock), {}));
    EXPECT_TRUE(yaml::parse(subsetTextView(deepBlock)).hasValue());
}

// Small edits of subscription-like texts, in and out of the subset: whatever
// the subset reads, libyaml reads the same.
TEST(YamlSubset, EditedTextsReadAsLibyamlReadsThem)
{
    const std::vector<std::string> seeds = {
        kUsualSubscription,
        "proxies:\n  - {name: a 1, server: s.example, port: 443, type: ss, ws-opts: {path: /p}}\n"
        "  - name: b\n    type: ss\nproxy-groups:\n  - name: g\n    proxies:\n      - a 1\n      - b\n"
        "rules:\n  - MATCH,g\n",
        "a:\n- x: 1\n  y: [2, '3']\n-\n  - z\nb: {c: \"d\", e: [f]}\n",
    };
    // Mostly characters with a meaning in YAML, so that one edit is likely to change the structure
    // and not just a word.
    static constexpr char kAlphabet[] = " \n:-#,[]{}'\"?&*!|>.ab1~";
    // A fixed start makes each run produce the same texts, so a failure can be repeated.
    std::uint64_t state = 0x5EEDCAFEull;
    // A splitmix64 step: the captured state advances on each call and the mixed result is reduced
    // to 0..bound-1. The bound must not be zero.
    const auto next = [&state](std::uint64_t bound) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (z ^ (z >> 31)) % bound;
    };
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = seeds[next(seeds.size())];
        const int edits = 1 + int(next(3));
        for (int e = 0; e < edits; ++e) {
            // One past the last byte is allowed so that an insert can append; erase and overwrite
            // check for that position and then do nothing. Positions count bytes, so an edit can
            // cut a multi-byte character and leave invalid UTF-8.
            const std::size_t at = next(text.size() + 1);
            // The - 1 leaves out the literal's terminating NUL.
            const char c = kAlphabet[next(sizeof(kAlphabet) - 1)];
            switch (next(3)) {
            case 0:
                text.insert(at, 1, c);
                break;
            case 1:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            default:
                if (at < text.size())
                    text[at] = c;
                break;
            }
        }
        if (subsetAgrees(text))
            ++read;
        // Stops at the first bad text to keep the output to one case. The count below may then
        // fall short as well, so the earlier failure is the one to read.
        if (::testing::Test::HasFailure())
            break;
    }
    // The edits must leave many texts inside the subset, or this holds nothing.
    EXPECT_GT(read, 300);
}

} // namespace
