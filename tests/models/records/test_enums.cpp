/*
 * Pins the enumerations' names, indexes, wire spellings and lookups to literal values, so that
 * renaming or reordering a covered member shows up as a failure. Member names, wire names and the
 * separate keyword or label functions are checked apart, because one member can have a different
 * spelling in each. Reading back is tested along with writing, including how text that matches no
 * member is treated: some lookups give no value, others a default member.
 */
#include "models/records/enums.h"
#include "models/values/record_json.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(Enums, NamesIndexesAndTextForm)
{
    EXPECT_EQ(enumText(ConfigApplyOutcome::superseded), "ConfigApplyOutcome.superseded");
    EXPECT_EQ(memberName(ConfigApplyOutcome::superseded), "superseded");
    // Indexes count from zero in declaration order, so this is the third member.
    EXPECT_EQ(enumIndex(ConfigApplyOutcome::superseded), 2u);
    EXPECT_EQ(enumText(LogLevel::warning), "LogLevel.warning");
    EXPECT_EQ(enumText(RuleAction::DOMAIN_SUFFIX), "RuleAction.DOMAIN_SUFFIX");
    // Keyword-named members and module-private enumerations keep their names.
    EXPECT_EQ(enumText(ChipType::delete_), "ChipType.delete");
    EXPECT_EQ(memberByName<ChipType>("delete"), ChipType::delete_);
    EXPECT_EQ(enumText(priv::Screen::splash), "_Screen.splash");
    // The count has to be changed here whenever a member is added or removed.
    EXPECT_EQ(enumSize<ActionMethod>(), 41u);
    EXPECT_EQ(enumMembers<TrafficSampleRange>(),
              (std::array{TrafficSampleRange::day, TrafficSampleRange::week, TrafficSampleRange::month}));
}

TEST(Enums, WireNamesDifferOnlyWhereDeclared)
{
    struct Row
    {
        std::string_view wire;
        std::string_view expected;
    };
    // The rows keep views, not copies, so each function called here must return text that outlives
    // the call. The spelling depends on the enumeration: hyphens for DnsMode, underscores for the
    // Macos ones, and the plain member name for HandoffReply.
    const Row rows[] = {
        {wireName(DnsMode::fakeIp), "fake-ip"},
        {wireName(DnsMode::redirHost), "redir-host"},
        {wireName(DnsMode::hosts), "hosts"},
        {wireName(MacosProxyReadback::shadowedByAutoConfig), "shadowed_by_auto_config"},
        {wireName(MacosSettlementKind::g1Skip), "g1_skip"},
        {wireName(MacosAuthorizationCommandEvidence::commandReportedOk), "command_reported_ok"},
        {wireName(HandoffReply::markerAbsent), "markerAbsent"},
        {groupTypeConfigName(GroupType::URLTest), "url-test"},
        {memberName(GroupType::URLTest), "URLTest"},
        {externalControllerAddress(ExternalControllerStatus::close), ""},
        {externalControllerAddress(ExternalControllerStatus::open), "127.0.0.1:9090"},
        {logLevelLabel(LogLevel::warning), "WARN"},
        {ruleKeyword(RuleAction::SRC_IP_CIDR), "SRC-IP-CIDR"},
        {ruleKeyword(RuleAction::MATCH), "MATCH"},
        {modifierLabel(KeyboardModifier::meta), "Meta Left"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.wire, r.expected);

    EXPECT_EQ(toJson(DnsMode::fakeIp), "fake-ip");
    EXPECT_EQ(fromWireName<DnsMode>("fake-ip"), DnsMode::fakeIp);
    // Where the wire name differs from the member name, only the wire name is read.
    EXPECT_EQ(fromWireName<DnsMode>("fakeIp"), std::nullopt);
    EXPECT_EQ(fromWireName<LogLevel>("Info"), std::nullopt) << "letter case counts";
    EXPECT_EQ(groupTypeFromConfigName("load-balance"), GroupType::LoadBalance);
    EXPECT_EQ(resultTypeCode(ResultType::error), -1);
    EXPECT_EQ(resultTypeFromCode(0), ResultType::success);
    EXPECT_EQ(resultTypeFromCode(1), std::nullopt);
}

TEST(Enums, Lookups)
{
    // The text before the first comma decides, and letter case counts. Anything unmatched gives
    // DOMAIN, so that result alone doesn't tell an unknown keyword from a real DOMAIN line.
    EXPECT_EQ(ruleActionOfLine("DOMAIN-SUFFIX,example.com,DIRECT"), RuleAction::DOMAIN_SUFFIX);
    EXPECT_EQ(ruleActionOfLine("domain-suffix,example.com,DIRECT"), RuleAction::DOMAIN);
    EXPECT_EQ(ruleActionOfLine("NOPE,x"), RuleAction::DOMAIN);
    EXPECT_EQ(ruleActionOfLine("MATCH,PROXY"), RuleAction::MATCH);

    EXPECT_EQ(seatTransitionFromText("upsize_override"), SeatTransition::upsizeOverride);
    EXPECT_EQ(seatTransitionFromText("unknown"), SeatTransition::unknown);
    EXPECT_EQ(seatTransitionFromText("whatever"), SeatTransition::unknown);

    // A fuse at allReads isn't lowered by computeDisabled, while one at none is raised to it.
    EXPECT_EQ(raisedFuse(VaultReadFuseState::allReads, VaultReadFuseState::computeDisabled),
              VaultReadFuseState::allReads);
    EXPECT_EQ(raisedFuse(VaultReadFuseState::none, VaultReadFuseState::computeDisabled),
              VaultReadFuseState::computeDisabled);
    EXPECT_EQ(buttonStateOf(BatteryExemptStatus::notExempt), BatteryExemptButtonState::notExempt);
}

TEST(Enums, ByteCountsStopAtTerabytes)
{
    const double tb = 1024.0 * 1024 * 1024 * 1024;
    struct Row
    {
        double bytes;
        double value;
        TrafficUnit unit;
    };
    // Each unit is 1024 of the one before, so 1023 stays in bytes and 1536 * 1024 becomes 1.5 MB.
    // Past terabytes the value just grows: 5 * 1024 TB reads 5120. Dividing by powers of two is
    // exact here, which is why the doubles can be compared for equality.
    const Row rows[] = {
        {0, 0, TrafficUnit::B},
        {1023, 1023, TrafficUnit::B},
        {1024, 1, TrafficUnit::KB},
        {1536 * 1024, 1.5, TrafficUnit::MB},
        {5 * 1024 * tb, 5120, TrafficUnit::TB},
    };
    for (const auto &r : rows) {
        const auto s = scaleBytes(r.bytes);
        EXPECT_EQ(s.value, r.value);
        EXPECT_EQ(s.unit, r.unit);
    }
}

} // namespace
