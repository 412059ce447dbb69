// Rule lines, user rules and their pattern checks, and what the pipeline adds
// to a configuration document.

#include "config/config_injections.h"
#include "rules/internal_network.h"
#include "rules/parsed_rule.h"
#include "rules/rule_compile.h"
#include "rules/service_load.h"
#include "rules/user_rule.h"
#include "rules/ip_address.h"
#include "storage/db/profile_id.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {

using namespace bw;

// Parses a line and writes it back; the two columns differ where reading or writing normalises.
// Flags come out as src, then no-resolve, whatever their order on the way in, and commas inside
// brackets or in the content, as in DOMAIN-SUFFIX,a,b,DIRECT, survive the round trip.
TEST(RuleLine, RoundTripsAndNormalisesFlags)
{
    struct Row
    {
        const char *line;
        const char *written;
    };
    const Row rows[] = {
        {"DOMAIN-SUFFIX,example.com,DIRECT", "DOMAIN-SUFFIX,example.com,DIRECT"},
        {"MATCH,DIRECT", "MATCH,DIRECT"},
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve,src", "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve"},
        {"IP-CIDR6,fd00::/8,Proxy,no-resolve", "IP-CIDR6,fd00::/8,Proxy,no-resolve"},
        {"GEOIP,CN,DIRECT,src", "GEOIP,CN,DIRECT,src"},
        {"RULE-SET,ads,REJECT,no-resolve", "RULE-SET,ads,REJECT,no-resolve"},
        {"SUB-RULE,(NETWORK,udp),sub1", "SUB-RULE,(NETWORK,udp),sub1"},
        {"AND,((DOMAIN,a.com),(NETWORK,tcp)),Proxy", "AND,((DOMAIN,a.com),(NETWORK,tcp)),Proxy"},
        {"DOMAIN-SUFFIX,a,b,DIRECT", "DOMAIN-SUFFIX,a,b,DIRECT"},
        {"PROCESS-NAME,Safari,DIRECT", "PROCESS-NAME,Safari,DIRECT"},
        // Flags after a type that takes none are dropped on writing.
        {"DOMAIN,a.com,DIRECT,no-resolve", "DOMAIN,a.com,DIRECT"},
        // An unknown type reads as DOMAIN with the whole first part as content.
        {"FOO,bar,DIRECT", "DOMAIN,bar,DIRECT"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(formatRule(parseRule(row.line)), QString(row.written));
    }
}

TEST(RuleLine, SplitsIntoItsParts)
{
    const ParsedRule match = parseRule("MATCH,DIRECT");
    EXPECT_EQ(match.ruleAction, RuleAction::MATCH);
    // MATCH has empty content, while RULE-SET below has none at all, because its second part goes
    // to ruleProvider.
    EXPECT_EQ(match.content, QString(""));
    EXPECT_EQ(match.ruleTarget, QString("DIRECT"));

    const ParsedRule cidr = parseRule("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve,src");
    EXPECT_TRUE(cidr.noResolve);
    EXPECT_TRUE(cidr.src);
    EXPECT_EQ(cidr.content, QString("10.0.0.0/8"));

    const ParsedRule set = parseRule("RULE-SET,ads,REJECT");
    EXPECT_EQ(set.ruleProvider, QString("ads"));
    EXPECT_FALSE(set.content);

    const ParsedRule sub = parseRule("SUB-RULE,(NETWORK,udp),sub1");
    // The last part of a SUB-RULE fills subRule and leaves ruleTarget unset; the comma inside the
    // brackets does not split the content.
    EXPECT_EQ(sub.subRule, QString("sub1"));
    EXPECT_FALSE(sub.ruleTarget);
    EXPECT_EQ(sub.content, QString("(NETWORK,udp)"));

    // A target that happens to be spelled like a flag stays the target.
    EXPECT_EQ(parseRule("DOMAIN,a.com,src").ruleTarget, QString("src"));
    // This looks at the target, without regard to case, and not at the rule type: a MATCH line
    // that goes to DIRECT does not count.
    EXPECT_TRUE(isMatchTargetRule(parseRule("DOMAIN,a.com,match")));
    EXPECT_FALSE(isMatchTargetRule(parseRule("MATCH,DIRECT")));
}

// A catch-all is usable when its type is MATCH, ignoring case and outer spaces, and its second
// part is neither empty nor MATCH itself.
TEST(RuleLine, FindsAUsableCatchAll)
{
    struct Row
    {
        const char *rules;
        bool expected;
    };
    // "MATCH,,DIRECT" has an empty second part, and the third does not take its place. An unusable
    // entry after a good one does not cancel it. Entries that are not text are passed over, and a
    // value that is not an array gives false.
    const Row rows[] = {
        {R"(["DOMAIN,a.com,DIRECT", "MATCH,Proxy"])", true},
        {R"([" match , Proxy "])", true},
        {R"(["MATCH,", "MATCH,MATCH"])", false},
        {R"(["MATCH,Proxy", "MATCH,"])", true},
        {R"(["MATCH,,DIRECT"])", false},
        {R"([42, "MATCH"])", false},
        {R"("MATCH,DIRECT")", false},
        {R"([])", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rules);
        EXPECT_EQ(hasMatchRuleTarget(Json::parse(row.rules)), row.expected);
    }
}

TEST(RulePattern, NormalisesOrRefusesWithItsMessage)
{
    struct Row
    {
        const char *pattern;
        UserRuleMatch match;
        bool valid;
        // Holds the normalised pattern when valid is true and the error message otherwise, so the
        // loop compares one of the two fields per row.
        QString normalizedOrError;
    };
    const QString many = "请只填一个地址，多个请用「批量添加」";
    const QString badDomain = "域名格式不正确";
    const Row rows[] = {
        {"https://WWW.Example.COM:8443/path?q=1#top", UserRuleMatch::suffix, true, "www.example.com"},
        {"*.example.com.", UserRuleMatch::exact, true, "example.com"},
        {".example.com", UserRuleMatch::suffix, true, "example.com"},
        {"a.com,b.com", UserRuleMatch::suffix, false, many},
        {"a.com\x01", UserRuleMatch::suffix, false, many},
        {"   ", UserRuleMatch::suffix, false, "请填写地址"},
        {"exa$mple.com", UserRuleMatch::suffix, false, "域名包含非法字符"},
        {"a..com", UserRuleMatch::suffix, false, badDomain},
        {"*.", UserRuleMatch::suffix, false, badDomain},
        {"10.1.2.3", UserRuleMatch::ipcidr, true, "10.1.2.3/32"},
        {"10.0.0.0/8", UserRuleMatch::ipcidr, true, "10.0.0.0/8"},
        {"10.0.0.0/33", UserRuleMatch::ipcidr, false, "子网掩码不正确"},
        {"10.0.0.0/abc", UserRuleMatch::ipcidr, true, "10.0.0.0/32"},
        {"10.0.0.1:8080", UserRuleMatch::ipcidr, true, "10.0.0.1/32"},
        {"256.1.1.1", UserRuleMatch::ipcidr, false, "IP 或网段格式不正确"},
        {"fd00::/8", UserRuleMatch::ipcidr, true, "fd00::/8"},
        {"fd00::1", UserRuleMatch::ipcidr, true, "fd00::1/128"},
        {"fd00::/129", UserRuleMatch::ipcidr, false, "子网掩码不正确"},
        // A full address without "::" ends in ":digits" too; it is no port.
        {"2001:db8:0:0:0:0:0:1", UserRuleMatch::ipcidr, true, "2001:db8:0:0:0:0:0:1/128"},
        {"Google", UserRuleMatch::keyword, true, "google"},
        {"'Google Chrome'", UserRuleMatch::process, true, "Google Chrome"},
        {"/Applications/Safari.app/Contents/MacOS/Safari", UserRuleMatch::process, true, "Safari"},
        {"C:\\Program Files\\app.exe", UserRuleMatch::process, true, "app.exe"},
        {"\"\"", UserRuleMatch::process, false, "请填写应用名称"},
        {"bad*name", UserRuleMatch::process, false, "只能包含字母、数字、空格、括号、点、下划线、短横线、加号、@"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pattern);
        const RulePatternCheck check = normalizeRulePattern(row.pattern, row.match);
        EXPECT_EQ(check.valid, row.valid);
        if (row.valid)
            EXPECT_EQ(check.normalized, row.normalizedOrError);
        else
            EXPECT_EQ(check.error, row.normalizedOrError);
    }
}

// Normalising has to be idempotent: a stored pattern is normalised again when its rule line is
// built, so a second pass that changed it would alter the rule.
TEST(RulePattern, WhatASavedPatternNormalisesToIsItself)
{
    // Texts with ":digits" groups that are not one host and its port.
    const char *patterns[] = {"1:l:88:88/0", "a:1:2", "x.com:80:443", "fe80:0:0:0:0:0:1:8080", "host:8080"};
    for (const char *pattern : patterns) {
        for (const UserRuleMatch match : {UserRuleMatch::suffix, UserRuleMatch::exact, UserRuleMatch::keyword,
                                          UserRuleMatch::ipcidr, UserRuleMatch::process}) {
            SCOPED_TRACE(std::string(pattern) + " as " + std::to_string(int(match)));
            const RulePatternCheck first = normalizeRulePattern(pattern, match);
            if (!first.valid)
                continue;
            const RulePatternCheck again = normalizeRulePattern(first.normalized, match);
            EXPECT_TRUE(again.valid);
            EXPECT_EQ(again.normalized, first.normalized);
        }
    }
    // The slash part is cut, but ":88" stays because the text has several colons; with the single
    // colon of host:8080 the digits count as a port.
    EXPECT_EQ(normalizeRulePattern("1:l:88:88/0", UserRuleMatch::keyword).normalized, QStringLiteral("1:l:88:88"));
    EXPECT_EQ(normalizeRulePattern("host:8080", UserRuleMatch::keyword).normalized, QStringLiteral("host"));
}

TEST(RulePattern, LengthLimits)
{
    const auto label = [](int n) { return QString(n, u'a'); };
    struct Row
    {
        const char *what;
        QString pattern;
        UserRuleMatch match;
        std::optional<QString> error;
    };
    // Keyword, label and process limits are tried at the edge and one past it. In the domain row
    // four labels of 63 with their dots make 256 characters, cut to 254: three full labels and one
    // of 62 (3 * 64 + 62), so the total length alone is at fault.
    const Row rows[] = {
        {"keyword of 253", label(253), UserRuleMatch::keyword, std::nullopt},
        {"keyword of 254", label(254), UserRuleMatch::keyword, QString("关键词太长")},
        {"label of 63", label(63) + ".com", UserRuleMatch::suffix, std::nullopt},
        {"label of 64", label(64) + ".com", UserRuleMatch::suffix, QString("域名格式不正确")},
        {"domain of 254", (label(63) + '.').repeated(4).left(254), UserRuleMatch::suffix, QString("域名格式不正确")},
        {"process of 128", label(128), UserRuleMatch::process, std::nullopt},
        {"process of 129", label(129), UserRuleMatch::process, QString("应用名称过长")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(normalizeRulePattern(row.pattern, row.match).error, row.error);
    }
}

TEST(UserRuleLine, TranslatesByMatchAndTarget)
{
    struct Row
    {
        const char *pattern;
        UserRuleMatch match;
        UserRuleTarget target;
        std::optional<QString> line;
    };
    // A proxy rule is written with the target MATCH, which is why compiling can leave proxy rules
    // out when the configuration has no usable catch-all. Address rules become IP-CIDR or IP-CIDR6
    // according to the pattern and get no-resolve. A pattern that fails its check gives no line.
    const Row rows[] = {
        {"Example.com", UserRuleMatch::suffix, UserRuleTarget::direct, QString("DOMAIN-SUFFIX,example.com,DIRECT")},
        {"a.com", UserRuleMatch::exact, UserRuleTarget::proxy, QString("DOMAIN,a.com,MATCH")},
        {"ads", UserRuleMatch::keyword, UserRuleTarget::reject, QString("DOMAIN-KEYWORD,ads,REJECT")},
        {"Safari", UserRuleMatch::process, UserRuleTarget::direct, QString("PROCESS-NAME,Safari,DIRECT")},
        {"10.0.0.0/8", UserRuleMatch::ipcidr, UserRuleTarget::direct, QString("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve")},
        {"fd00::/8", UserRuleMatch::ipcidr, UserRuleTarget::proxy, QString("IP-CIDR6,fd00::/8,MATCH,no-resolve")},
        {"a,b", UserRuleMatch::suffix, UserRuleTarget::direct, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pattern);
        UserRule rule;
        rule.pattern = row.pattern;
        rule.match = row.match;
        rule.target = row.target;
        EXPECT_EQ(userRuleToCoreRule(rule), row.line);
    }
}

TEST(UserRuleJson, ReadsLenientlyAndWritesInStoredOrder)
{
    test::FakeClock fakeClock;
    // The clock is replaced during decoding because a rule without createdAt takes the current
    // time; the lambda ends the override before the checks.
    const auto decoded = [&] {
        const ScopedOverride useClock(installedClock(), &fakeClock);
        return decodeUserRules(QString::fromUtf8(R"([
        {"id": "12", "pattern": "  a.com ", "match": "bogus", "target": null, "enabled": "yes", "order": 1.5},
        {"id": 7, "pattern": "b.com", "match": "exact", "target": "reject", "enabled": false, "order": 3,
         "createdAt": 99, "lastError": "格式错误"},
        {"id": "x", "pattern": "c.com"},
        {"id": 8, "pattern": "   "},
        {"pattern": "d.com"},
        "not an object"
    ])"));
    }();
    ASSERT_TRUE(decoded) << decoded.error().text().toStdString();
    // Six entries come in and two stay: a non-numeric id, a blank pattern, a missing id and an
    // element that is no object are skipped without failing the list.
    ASSERT_EQ(decoded->size(), 2);
    // Falls back field by field: the text "12" is read as id 12, the pattern is trimmed, "bogus"
    // becomes suffix, the null target direct and "yes" enabled, while 1.5 is no whole number, so
    // order is 0.
    EXPECT_EQ(decoded->at(0),
              (UserRule{12, "a.com", UserRuleMatch::suffix, UserRuleTarget::direct, true, 0, std::nullopt,
                        test::FakeClock::kDefaultStartMs}));
    EXPECT_EQ(decoded->at(1).lastError, QString("格式错误"));

    // Keys come in a fixed order, and lastError is left out when unset, as in the first rule.
    EXPECT_EQ(encodeUserRules(*decoded).toStdString(),
              R"([{"id":12,"pattern":"a.com","match":"suffix","target":"direct","enabled":true,"order":0,)"
              R"("createdAt":1767225600000},{"id":7,"pattern":"b.com","match":"exact","target":"reject",)"
              R"("enabled":false,"order":3,"createdAt":99,"lastError":"格式错误"}])");
    EXPECT_EQ(decodeUserRules(encodeUserRules(*decoded)).value(), *decoded);
    // The generic record calls use the same stored form.
    EXPECT_EQ(toJson(decoded->at(1)), userRuleToJson(decoded->at(1)));
    EXPECT_EQ(fromJson<UserRule>(toJson(decoded->at(1))).value(), decoded->at(1));
    // A lone record with a blank pattern is refused, whereas the list above drops such an entry
    // and goes on.
    EXPECT_FALSE(fromJson<UserRule>(Json::parse(R"({"id": 1, "pattern": " "})")));

    // A text field of the wrong kind fails the whole stored list.
    for (const char *bad : {R"([{"id": 1, "pattern": 5}])", R"([{"id": 1, "pattern": "a", "lastError": 1}])",
                            R"([{"id": 1, "pattern": "a", "target": true}])", R"({"id": 1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decodeUserRules(QString::fromUtf8(bad)));
    }
}

// Leaves match at its default, suffix, which is why the expected lines start with DOMAIN-SUFFIX.
UserRule userRule(qint64 id, const char *pattern, UserRuleTarget target, qint64 order, bool enabled = true)
{
    UserRule r;
    r.id = id;
    r.pattern = pattern;
    r.target = target;
    r.order = order;
    r.enabled = enabled;
    return r;
}

QList<QString> lines(const QList<Rule> &rules)
{
    QList<QString> out;
    for (const Rule &r : rules)
        out.append(r.value);
    return out;
}

TEST(UserRuleCompile, RejectThenDirectThenProxy)
{
    // Target decides before order: r.com comes first with order 9, although p1.com has order 0.
    // Inside the direct group d1.com (1) precedes d2.com (5). Rule 5 has a pattern that cannot be
    // compiled and is reported by its id without stopping the rest.
    const QList<UserRule> rules{
        userRule(1, "p1.com", UserRuleTarget::proxy, 0),
        userRule(2, "d2.com", UserRuleTarget::direct, 5),
        userRule(3, "r.com", UserRuleTarget::reject, 9),
        userRule(4, "d1.com", UserRuleTarget::direct, 1),
        userRule(5, "a,b", UserRuleTarget::direct, 2),
        userRule(6, "also,bad", UserRuleTarget::reject, 0, false),
    };
    const auto all = compileUserRules(rules);
    ASSERT_TRUE(all);
    EXPECT_EQ(lines(all->compiledRules),
              (QList<QString>{"DOMAIN-SUFFIX,r.com,REJECT", "DOMAIN-SUFFIX,d1.com,DIRECT",
                              "DOMAIN-SUFFIX,d2.com,DIRECT", "DOMAIN-SUFFIX,p1.com,MATCH"}));
    // The disabled bad rule gives no error.
    EXPECT_EQ(all->errors, (QMap<qint64, QString>{{5, "请只填一个地址，多个请用「批量添加」"}}));
    QSet<qint64> ids;
    for (const Rule &r : all->compiledRules) {
        ids.insert(r.id);
        EXPECT_FALSE(r.order);
    }
    EXPECT_EQ(ids.size(), 4);

    const auto withoutProxy = compileUserRules(rules, false);
    ASSERT_TRUE(withoutProxy);
    EXPECT_FALSE(lines(withoutProxy->compiledRules).contains("DOMAIN-SUFFIX,p1.com,MATCH"));
}

// Has the members userRulesForConfig asks of a service, so the test can set loaded and paused by
// hand. Error reports are appended to a list, which lets a test tell no report from a report of no
// errors.
struct FakeUserRuleService
{
    bool loaded = true;
    bool paused = false;
    QList<UserRule> list;
    QList<QMap<qint64, QString>> recorded;

    bool isLoaded() const { return loaded; }
    bool isPaused() const { return paused; }
    QList<UserRule> rules() const { return list; }
    void recordRuleErrors(const QMap<qint64, QString> &errors) { recorded.append(errors); }
};

TEST(UserRuleCompile, LinesForTheConfiguration)
{
    FakeUserRuleService service;
    service.list = {userRule(1, "p.com", UserRuleTarget::proxy, 0), userRule(2, "d.com", UserRuleTarget::direct, 0)};

    // Without a usable catch-all in the configuration the proxy rule stays out.
    const Json rules = Json::parse(R"(["DOMAIN,x.com,DIRECT", "MATCH,"])");
    EXPECT_EQ(userRulesForConfig(service, hasMatchRuleTarget(rules)).value(),
              (QList<QString>{"DOMAIN-SUFFIX,d.com,DIRECT"}));
    EXPECT_EQ(userRulesForConfig(service, true).value(),
              (QList<QString>{"DOMAIN-SUFFIX,d.com,DIRECT", "DOMAIN-SUFFIX,p.com,MATCH"}));
    EXPECT_TRUE(service.recorded.isEmpty());

    // A stale error is cleared once the rule compiles again.
    service.list[1].lastError = QString("格式错误");
    EXPECT_TRUE(userRulesForConfig(service, true));
    // One report with an empty map, which is how the old error gets cleared.
    EXPECT_EQ(service.recorded, (QList<QMap<qint64, QString>>{{}}));

    service.paused = true;
    // A paused service, like an unloaded one below, gives an empty list as a success and not an
    // error.
    EXPECT_TRUE(userRulesForConfig(service, true).value().isEmpty());
    service.paused = false;
    service.loaded = false;
    EXPECT_TRUE(userRulesForConfig(service, true).value().isEmpty());
}

TEST(UserRuleCompile, InternalNetworkLinesAndIdFailure)
{
    QList<Rule> added{Rule{1, "DOMAIN,own.com,DIRECT", std::nullopt}};
    const auto count = internalNetworkRules(added, {" Corp.Example ", "  "}, {"10.0.0.0/8", " fd00::/8 ", ""});
    ASSERT_TRUE(count);
    // Counts the appended lines, not the whole list: the two blank entries are skipped, so one
    // suffix and two ranges make 3, and the list grows from 1 to 4.
    EXPECT_EQ(*count, 3);
    EXPECT_EQ(lines(added),
              (QList<QString>{"DOMAIN,own.com,DIRECT", "DOMAIN-SUFFIX,corp.example,DIRECT",
                              "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "IP-CIDR6,fd00::/8,DIRECT,no-resolve"}));
    EXPECT_EQ(internalNetworkRules(added, {}, {}).value(), 0);

    // A clock set back refuses fresh ids: nothing is appended, the error comes back.
    ASSERT_TRUE(nextProfileId());
    // The id just taken belongs to the present time, so a clock in 2025 is behind it and no
    // further id is given out.
    test::FakeClock past(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    const ScopedOverride useClock(installedClock(), &past);
    const auto refused = internalNetworkRules(added, {"x.com"}, {});
    const auto compileRefused = compileUserRules({userRule(1, "a.com", UserRuleTarget::direct, 0)});
    EXPECT_FALSE(refused);
    EXPECT_FALSE(compileRefused);
    EXPECT_EQ(added.size(), 4);
}

// Stands in for a service that loads on first use. startLoad does not fill pending itself; the
// ensure function has to store the returned OneShot there, or finishLoad would read an empty
// optional.
struct FakeLazyService
{
    bool loaded = false;
    int starts = 0;
    std::optional<OneShot<bool>> pending;

    bool isLoaded() const { return loaded; }
    std::optional<OneShot<bool>> &pendingLoad() { return pending; }
    OneShot<bool> startLoad()
    {
        ++starts;
        return OneShot<bool>();
    }
    void finishLoad()
    {
        loaded = true;
        // Copies of a OneShot share one state, so completing this copy settles what callers hold.
        // pending is cleared first, so that code run by the completion finds the service loaded
        // with nothing pending.
        auto done = *pending;
        pending.reset();
        done.complete(true);
    }
};

TEST(ServiceLoad, CallsShareTheOnePendingLoad)
{
    FakeLazyService service;
    const OneShot<bool> first = ensureUserRulesLoaded(service);
    const OneShot<bool> second = ensureUserRulesLoaded(service);
    EXPECT_EQ(service.starts, 1);
    EXPECT_TRUE(first.sameAs(second));
    EXPECT_FALSE(first.isSettled());

    service.finishLoad();
    EXPECT_TRUE(second.isSettled());
    // A loaded service gives a settled result at once, with no new start; the same fake serves
    // both ensure functions.
    const OneShot<bool> later = ensureInternalNetworkLoaded(service);
    EXPECT_TRUE(later.isSettled());
    EXPECT_EQ(service.starts, 1);
}

TEST(InternalNetwork, SettingsJson)
{
    const auto settings = fromJson<InternalNetworkSettings>(Json::parse(R"({"cidrs": ["10.0.0.0/8"]})"));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->useSystemDns);
    EXPECT_FALSE(internalNetworkConfigIsEmpty(*settings));
    EXPECT_EQ(internalNetworkConfigToJson(*settings).dump(),
              R"({"domainSuffixes":[],"cidrs":["10.0.0.0/8"],"useSystemDns":true})");
    // Keys may be missing, but one that is present with the wrong type fails the whole record.
    EXPECT_FALSE(fromJson<InternalNetworkSettings>(Json::parse(R"({"cidrs": "10.0.0.0/8"})")));
    EXPECT_FALSE(fromJson<InternalNetworkSettings>(Json::parse(R"({"useSystemDns": "yes"})")));
}

TEST(InternalNetwork, DnsInjectionsEditTheDocumentInPlace)
{
    struct Row
    {
        const char *what;
        const char *config;
        const char *afterPolicy;
        const char *afterFilter;
    };
    const Row rows[] = {
        {"no enable key still receives the entries",
         R"({"dns": {"nameserver-policy": {"+.corp": "10.0.0.1"}, "fake-ip-filter": ["+.CORP.example"]}})",
         R"({"dns":{"nameserver-policy":{"+.corp":"10.0.0.1","+.corp.example":["system://"]},)"
         R"("fake-ip-filter":["+.CORP.example"]}})",
         R"({"dns":{"nameserver-policy":{"+.corp":"10.0.0.1"},"fake-ip-filter":["+.CORP.example","+.corp"]}})"},
        {"switched off receives none", R"({"dns": {"enable": false}})", R"({"dns":{"enable":false}})",
         R"({"dns":{"enable":false}})"},
        {"rule filter mode keeps the filter", R"({"dns": {"enable": true, "fake-ip-filter-mode": "Rule"}})",
         R"({"dns":{"enable":true,"fake-ip-filter-mode":"Rule","nameserver-policy":{"+.corp":["system://"],)"
         R"("+.corp.example":["system://"]}}})",
         R"({"dns":{"enable":true,"fake-ip-filter-mode":"Rule"}})"},
        {"no dns section", R"({"dns": "x"})", R"({"dns":"x"})", R"({"dns":"x"})"},
    };
    const QList<QString> suffixes{"Corp", "corp.EXAMPLE"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Both edits change their argument, so the row is parsed afresh for each; otherwise the
        // filter result would contain the policy entries too.
        Json policy = Json::parse(row.config);
        addInternalNameserverPolicy(policy, suffixes);
        EXPECT_EQ(policy.dump(), row.afterPolicy);
        Json filter = Json::parse(row.config);
        addInternalFakeIpFilter(filter, suffixes);
        EXPECT_EQ(filter.dump(), row.afterFilter);
    }
}

TEST(InternalNetwork, DnsRecordInjections)
{
    const OrderedMap<QString, QString> policy{{"+.corp", "10.0.0.1"}};
    const QList<QString> filter{"*.lan"};
    const InternalNetworkInjection injection{{"Corp", "Lab"}, true};
    // The existing entry for +.corp wins over the injected one; lab has none and is added.
    const OrderedMap<QString, QString> expectedPolicy{
        {"+.corp", "10.0.0.1"}, {"+.lab", "system://"}};
    EXPECT_EQ(addInternalNameserverPolicyToDns(policy, injection), expectedPolicy);
    EXPECT_EQ(addInternalFakeIpFilterToDns(filter, injection), (QList<QString>{"*.lan", "+.corp", "+.lab"}));

    // Without system DNS the policy stays as it was, but the fake-IP filter still gets the suffix,
    // so that switch governs the policy alone.
    const InternalNetworkInjection noSystemDns{{"Corp"}, false};
    EXPECT_EQ(addInternalNameserverPolicyToDns(policy, noSystemDns), policy);
    EXPECT_EQ(addInternalFakeIpFilterToDns(filter, noSystemDns), (QList<QString>{"*.lan", "+.corp"}));
    EXPECT_TRUE(InternalNetworkInjection{}.isEmpty());
}

TEST(Sniffer, SectionKeysAndValues)
{
    EXPECT_EQ(buildSnifferConfig(false).dump(),
              R"({"enable":true,"override-destination":false,"force-dns-mapping":true,"parse-pure-ip":true,)"
              R"("sniff":{"TLS":{"ports":[443,8443],"override-destination":false},)"
              R"("HTTP":{"ports":[80,8080,8880],"override-destination":false}},)"
              R"("skip-domain":["+.push.apple.com","+.apple.com","Mijia Cloud","dl.google.com"]})");
    // The argument sets override-destination at the top and in both protocol entries, so the three
    // have to change together.
    const Json on = buildSnifferConfig(true);
    EXPECT_TRUE(on["override-destination"].get<bool>());
    EXPECT_TRUE(on["sniff"]["TLS"]["override-destination"].get<bool>());
    EXPECT_TRUE(on["sniff"]["HTTP"]["override-destination"].get<bool>());

    // A section counts when it is a non-empty object, even one that says enable false; an empty
    // object or a plain true does not.
    EXPECT_TRUE(hasSnifferSection(Json::parse(R"({"sniffer": {"enable": false}})")));
    EXPECT_FALSE(hasSnifferSection(Json::parse(R"({"sniffer": {}})")));
    EXPECT_FALSE(hasSnifferSection(Json::parse(R"({"sniffer": true})")));
}

TEST(ConfigPieces, Md5HexAndIpv6)
{
    EXPECT_EQ(md5Hex(""), QString("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5Hex("https://example.com/rules.yaml").size(), 32);
    // Pins the text encoding: the hash is taken over the UTF-8 bytes, which matters for text
    // outside ASCII.
    EXPECT_EQ(md5Hex("规则"), QString::fromLatin1(QCryptographicHash::hash(QString("规则").toUtf8(),
                                                                          QCryptographicHash::Md5).toHex()));
    for (const char *yes : {"::1", "fd00::", "2001:db8:0:0:0:0:0:1", "::ffff:1.2.3.4"})
        EXPECT_TRUE(isIPv6Address(yes)) << yes;
    // The bare address text is required: a prefix length, brackets, a zone such as %en0 or a
    // trailing space makes it fail.
    for (const char *no : {"1.2.3.4", "fd00::/8", "[::1]", "fe80::1%en0", "a:b", "", "::1 "})
        EXPECT_FALSE(isIPv6Address(no)) << no;
}

} // namespace
