/*
 * Checks how replies of IP lookup services become an address and a country code, and how the table
 * of those services is made up. Hand-written JSON goes straight to the parse function, so no
 * request is sent; the table is read through its accessor, once as built in and once with a local
 * list installed in its place.
 */
#include "api/ip_lookup.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using P = IpLookupParser;

TEST(IpLookup, EachParserReadsItsOwnFieldsAndOnlyTexts)
{
    struct Row
    {
        const char *name;
        P parser;
        Json reply;
        std::optional<IpInfo> expected; // none: "invalid json"
    };
    // The one result that all the successful rows share, whatever field names the parser reads.
    const IpInfo info{QStringLiteral("203.0.113.7"), QStringLiteral("HK")};
    // B takes the code from "cc" although "country" is there too, while D takes "country" itself.
    // The numeric 344 is refused and not turned into text.
    const QList<Row> rows = {
        {"A", P::A, {{"ip", "203.0.113.7"}, {"country_code", "HK"}}, info},
        {"B", P::B, {{"ip", "203.0.113.7"}, {"cc", "HK"}, {"country", "Hong Kong"}}, info},
        {"C", P::C, {{"query", "203.0.113.7"}, {"countryCode", "HK"}}, info},
        {"D", P::D, {{"ip", "203.0.113.7"}, {"country", "HK"}}, info},
        {"D with a numeric country", P::D, {{"ip", "203.0.113.7"}, {"country", 344}}, std::nullopt},
        {"C reading A's fields", P::C, {{"ip", "203.0.113.7"}, {"country_code", "HK"}}, std::nullopt},
        {"A without the address", P::A, {{"country_code", "HK"}}, std::nullopt},
        {"not an object", P::B, Json::array({"203.0.113.7", "HK"}), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Expected<IpInfo, QString> parsed = parseIpLookupReply(row.parser, row.reply);
        if (row.expected) {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed.value(), *row.expected);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), QStringLiteral("invalid json"));
        }
    }
    EXPECT_EQ(info.toString(), QStringLiteral("IpInfo(ip: 203.0.113.7, countryCode: HK)"));
}

TEST(IpLookup, TheTableHasSevenServicesInTheParserMixWithOnePlainHttpOne)
{
    const QList<IpLookupService> &table = ipLookupServices();
    ASSERT_EQ(table.size(), 7);
    const QList<P> mix = {P::A, P::B, P::A, P::B, P::C, P::A, P::D};
    for (int i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].parser, mix[i]) << i;
        // Compares two truths, so it fails both when a C service is not plain HTTP and when a
        // service of another parser is.
        EXPECT_EQ(table[i].endpoint.startsWith(QStringLiteral("http://")), table[i].parser == P::C) << i;
    }
    const QList<IpLookupService> local = {{QStringLiteral("http://127.0.0.1:1/ip"), P::D}};
    // The override holds a pointer to the list, which is declared before it and so outlives it.
    // The built-in table is back at the end of the scope.
    const ScopedOverride use(installedIpLookupServices(), &local);
    EXPECT_EQ(ipLookupServices().size(), 1);
}

} // namespace
