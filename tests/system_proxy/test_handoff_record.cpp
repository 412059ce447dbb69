/*
 * Tests the handoff record from both ends: JSON text through the decoder and encoder, and
 * settlements built in code through the constructors, the capped append and the pruning. The JSON
 * builders at the top nest into one valid record, which the decoding tests damage one place at a
 * time, so an error message can be traced to that edit. The settlement helper does the same job
 * for the tests that work on typed lists. Decoder and constructors have to agree on which
 * settlements are valid, so one test builds settlements, encodes them and decodes the result.
 */
#include "system_proxy/handoff_record.h"

#include <gtest/gtest.h>

#include <functional>

using namespace bw;

namespace {

// Converts to UTC so that a date given with an offset and one given with Z end up in the same time
// spec. The milliseconds may be left out of the input, as most callers here do.
QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// A consistent unconfirmed settlement: the readback is not_applied, so confirmed is false, and
// since no privilege was needed the shadow diagnosis has both a result and a time. Changing one of
// these fields alone makes the settlement contradictory, which the table of reading rules relies
// on.
Json confirmJson(const char *id = "s-1")
{
    return {{"settlement_id", id},
            {"kind", "macos_confirm"},
            {"at", "2026-01-10T00:00:00.000Z"},
            {"port", 7890},
            {"g1_write_skipped", false},
            {"observation", {{"observation_id", 3}}},
            {"final_confirm_readback", "not_applied"},
            {"final_confirm_observed_at", "2026-01-10T00:00:00.000Z"},
            {"shadow_diagnostic_readback", "shadowed_by_auto_config"},
            {"shadow_diagnostic_observed_at", "2026-01-10T00:00:01.000Z"},
            {"needs_privilege", false},
            {"confirmed", false}};
}

// The shape of a skipped write: no readback ran, so both readbacks are not_run, and the times,
// needs_privilege and confirmed are null rather than false. The rule table sets confirmed to false
// here and expects the shape to be refused.
Json g1Json()
{
    return {{"settlement_id", "s-2"},
            {"kind", "g1_skip"},
            {"at", "2026-01-10T00:00:00.000Z"},
            {"port", 7890},
            {"g1_write_skipped", true},
            {"observation", nullptr},
            {"final_confirm_readback", "not_run"},
            {"final_confirm_observed_at", nullptr},
            {"shadow_diagnostic_readback", "not_run"},
            {"shadow_diagnostic_observed_at", nullptr},
            {"needs_privilege", nullptr},
            {"confirmed", nullptr}};
}

// raw_status, evidence and authorization_command_evidence must agree with each other: "ok" goes
// with "committed" and "command_reported_ok". A caller that passes another status may therefore
// get an attempt that the decoder refuses.
Json attemptJson(const char *id = "sha256:aa", const char *status = "ok")
{
    return {{"attempt_id", id},
            {"created_at", "2026-01-09T00:00:00.000Z"},
            {"install",
             {{"raw_status", status},
              {"evidence", "committed"},
              {"error", ""},
              {"backup", "/tmp/b"},
              {"expected_version", "1.2.3"},
              {"expected_build", 42},
              {"helper_log", "log"},
              {"queued_at", 1767916800},
              {"marker_byte_length", 120},
              {"truncated_fields", Json::array()},
              {"authorization_command_evidence", "command_reported_ok"}}},
            {"settlements", Json::array({confirmJson()})},
            {"dropped_settlement_count", 1}};
}

// Key order matters here, because the encoding test compares the dumped text with this literal.
// The dropped counts differ (2 here, 1 in the attempt, 0 for unassociated), so a mix-up between
// those fields would show in the comparison.
Json recordJson()
{
    return {{"schema_version", 1},
            {"revision", 4},
            {"updated_at", "2026-01-10T00:00:00.000Z"},
            {"attempts", Json::array({attemptJson()})},
            {"unassociated", Json::array({g1Json()})},
            {"dropped_attempt_count", 2},
            {"dropped_unassociated_count", 0}};
}

// Goes through dumped text, so the parser is exercised as well. A record that decodes gives
// "<decoded>", which equals none of the expected messages, so a rule that stops firing shows up as
// a plain mismatch instead of reading an error that isn't there.
QString decodeError(const Json &value)
{
    const auto r = decodeHandoffRecord(fromStd(value.dump()));
    return r ? QStringLiteral("<decoded>") : r.error();
}

SystemProxySettlement settlement(const QString &id, bool confirmedApplied, const QDateTime &when = at("2026-01-10T00:00:00Z"))
{
    // The unconfirmed case is a g1 skip, which needs no readback arguments. The confirmed case can
    // be dereferenced directly because its arguments satisfy the constructor: applied with
    // confirmed true, no privilege needed and no shadow diagnosis.
    if (!confirmedApplied)
        return makeG1SkipSettlement(id, when, 7890, std::nullopt);
    return *makeMacosConfirmSettlement(id, when, 7890, std::nullopt, MacosProxyReadback::applied, when, true, false,
                                       MacosProxyReadback::notRun, std::nullopt);
}

QStringList ids(const QList<SystemProxySettlement> &list)
{
    QStringList out;
    for (const auto &s : list)
        out.append(s.settlementId);
    return out;
}

} // namespace

TEST(HandoffRecord, EncodesInTableOrderAndReadsBackTheSame)
{
    const auto decoded = decodeHandoffRecord(fromStd(recordJson().dump()));
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    EXPECT_EQ(decoded->attempts.at(0).settlements.at(0).shadowDiagnosticReadback,
              MacosProxyReadback::shadowedByAutoConfig);
    EXPECT_EQ(encodeHandoffRecord(*decoded), recordJson());
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(encodeHandoffRecord(*decoded).dump(), recordJson().dump());
    const auto text = encodeHandoffRecordChecked(*decoded);
    ASSERT_TRUE(text);
    EXPECT_EQ(*decodeHandoffRecord(*text), *decoded);

    // A default record has to be encodable too: revision and counts are 0, the lists are empty and
    // the time is the epoch rather than an empty string, which the decoder would not accept as
    // ISO-8601.
    const MacosUpdateHandoffRecord fresh;
    EXPECT_EQ(fromStd(encodeHandoffRecord(fresh).dump()),
              QStringLiteral(R"({"schema_version":1,"revision":0,"updated_at":"1970-01-01T00:00:00.000Z",)"
                             R"("attempts":[],"unassociated":[],"dropped_attempt_count":0,)"
                             R"("dropped_unassociated_count":0})"));
}

TEST(HandoffRecord, EveryReadingRuleFailsWithItsMessage)
{
    using Edit = std::function<void(Json &)>;
    struct Row
    {
        // The exact message, compared in full, that the decoder must return after the edit.
        const char *expected;
        Edit edit;
    };
    // These return references into the record passed in, so an edit through them changes that
    // record. The row lambdas that use them capture them by value.
    auto settlementOf = [](Json &r) -> Json & { return r["attempts"][0]["settlements"][0]; };
    auto installOf = [](Json &r) -> Json & { return r["attempts"][0]["install"]; };
    // A row may break several rules, and its message then also pins which is checked first.
    // Setting confirmed to true contradicts the not_applied readback and also leaves a shadow
    // diagnosis on a confirmed settlement; the projection message is the one expected. The date
    // 9999-12-31T23:00:00-05:00 is well formed, but in UTC it is 04:00 on the first day of year
    // 10000, and it is refused. Values are not coerced: "42", 1.5 and a confirmed of 0 fail their
    // type checks.
    const Row rows[] = {
        {"record must be an object", [](Json &r) { r = Json::array(); }},
        {"schema_version must be an int", [](Json &r) { r.erase("schema_version"); }},
        {"unsupported schema_version=2", [](Json &r) { r["schema_version"] = 2; }},
        {"attempts must be a list", [](Json &r) { r["attempts"] = Json::object(); }},
        {"unassociated must be a list", [](Json &r) { r.erase("unassociated"); }},
        {"handoff record exceeds bounded history",
         [](Json &r) { r["attempts"] = Json::array({attemptJson("a"), attemptJson("b"), attemptJson("c"), attemptJson("d")}); }},
        {"revision must be a non-negative int", [](Json &r) { r["revision"] = -1; }},
        {"updated_at must be a string", [](Json &r) { r["updated_at"] = 5; }},
        {"updated_at must be ISO-8601", [](Json &r) { r["updated_at"] = "yesterday"; }},
        {"updated_at must be ISO-8601", [](Json &r) { r["updated_at"] = "9999-12-31T23:00:00-05:00"; }},
        {"attempts[] must be an object", [](Json &r) { r["attempts"][0] = "x"; }},
        {"unassociated[] must be an object", [](Json &r) { r["unassociated"][0] = 1; }},
        {"dropped_unassociated_count must be a non-negative int", [](Json &r) { r["dropped_unassociated_count"] = "1"; }},
        {"install must be an object", [](Json &r) { r["attempts"][0].erase("install"); }},
        {"settlements exceeds bounded history",
         [](Json &r) { r["attempts"][0]["settlements"] = Json::array({confirmJson("1"), confirmJson("2"), confirmJson("3"), confirmJson("4")}); }},
        {"attempt_id must be a string", [](Json &r) { r["attempts"][0]["attempt_id"] = 1; }},
        {"created_at must be ISO-8601", [](Json &r) { r["attempts"][0]["created_at"] = "soon"; }},
        {"error must be a string", [=](Json &r) { installOf(r)["error"] = nullptr; }},
        {"helper_log must be a string", [=](Json &r) { installOf(r).erase("helper_log"); }},
        {"expected_build must be an int", [=](Json &r) { installOf(r)["expected_build"] = "42"; }},
        {"marker_byte_length must be a non-negative int", [=](Json &r) { installOf(r)["marker_byte_length"] = -3; }},
        {"truncated_fields must contain only strings", [=](Json &r) { installOf(r)["truncated_fields"] = {1}; }},
        {"invalid install evidence=maybe", [=](Json &r) { installOf(r)["evidence"] = "maybe"; }},
        {"invalid authorization evidence=x", [=](Json &r) { installOf(r)["authorization_command_evidence"] = "x"; }},
        {"settlements[] must be an object", [](Json &r) { r["attempts"][0]["settlements"][0] = nullptr; }},
        {"dropped_settlement_count must be a non-negative int", [](Json &r) { r["attempts"][0]["dropped_settlement_count"] = 1.5; }},
        {"install evidence contradicts raw_status", [=](Json &r) { installOf(r)["raw_status"] = "parent_alive"; }},
        {"authorization command evidence contradicts raw_status",
         [=](Json &r) { installOf(r)["raw_status"] = "chown_failed"; }},
        {"invalid settlement kind=other", [=](Json &r) { settlementOf(r)["kind"] = "other"; }},
        {"at must be ISO-8601", [=](Json &r) { settlementOf(r)["at"] = ""; }},
        {"port must be an int", [=](Json &r) { settlementOf(r)["port"] = "7890"; }},
        {"g1_write_skipped must be a bool", [=](Json &r) { settlementOf(r)["g1_write_skipped"] = nullptr; }},
        {"observation must be an object", [=](Json &r) { settlementOf(r)["observation"] = Json::array(); }},
        {"invalid readback=maybe", [=](Json &r) { settlementOf(r)["final_confirm_readback"] = "maybe"; }},
        {"final_confirm_observed_at must be ISO-8601 or null", [=](Json &r) { settlementOf(r)["final_confirm_observed_at"] = 3; }},
        {"confirmed must be bool or null", [=](Json &r) { settlementOf(r)["confirmed"] = 0; }},
        {"invalid g1_skip settlement shape", [](Json &r) { r["unassociated"][0]["confirmed"] = false; }},
        {"invalid macos_confirm settlement shape", [=](Json &r) { settlementOf(r)["needs_privilege"] = nullptr; }},
        {"confirmed must exactly project final_confirm_readback", [=](Json &r) { settlementOf(r)["confirmed"] = true; }},
        {"shadow diagnostic readback/time must be both run or both not-run",
         [=](Json &r) { settlementOf(r)["shadow_diagnostic_observed_at"] = nullptr; }},
        {"shadow diagnostic execution does not match terminal branch", [=](Json &r) {
             // The fixture still carries its shadow diagnosis, and a settlement that needed
             // privileges must not have one, so this single change is enough.
             settlementOf(r)["needs_privilege"] = true;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        // Starts from a fresh valid record for each row, so edits don't pile up and the message
        // belongs to this row's edit.
        Json r = recordJson();
        row.edit(r);
        EXPECT_EQ(decodeError(r), QString::fromLatin1(row.expected));
    }
    // Only the prefix is compared; what follows it is left open.
    EXPECT_TRUE(decodeHandoffRecord(QStringLiteral("{")).error().startsWith(QStringLiteral("invalid JSON: ")));

    // Missing counts read as 0; an unconfirmed settlement that needed
    // privileges carries no shadow diagnosis.
    Json lenient = recordJson();
    // Leaving the key out is accepted, while a negative or non-integer value is refused by the
    // rows above.
    lenient.erase("revision");
    lenient.erase("dropped_attempt_count");
    lenient["attempts"][0].erase("dropped_settlement_count");
    Json &s = lenient["attempts"][0]["settlements"][0];
    // These three edits belong together. needs_privilege alone would fail with the terminal branch
    // message, and clearing just the readback or just the time would break the rule that both are
    // run or both are not.
    s["needs_privilege"] = true;
    s["shadow_diagnostic_readback"] = "not_run";
    s["shadow_diagnostic_observed_at"] = nullptr;
    const auto decoded = decodeHandoffRecord(fromStd(lenient.dump()));
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    EXPECT_EQ(decoded->revision, 0);
    EXPECT_EQ(decoded->droppedAttemptCount, 0);
    EXPECT_EQ(decoded->attempts[0].droppedSettlementCount, 0);
}

TEST(HandoffRecord, OversizedRecordsAreNeitherWrittenNorRead)
{
    MacosUpdateHandoffRecord big;
    InstallAttempt attempt;
    attempt.attemptId = QStringLiteral("a");
    attempt.createdAt = at("2026-01-09T00:00:00Z");
    // 70000 one-byte characters in a single field take the record over the size limit, so the
    // checked encoder returns an error instead of text.
    attempt.install.helperLog = QString(70000, QLatin1Char('x'));
    big.attempts.append(attempt);
    const auto encoded = encodeHandoffRecordChecked(big);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), QStringLiteral("handoff record exceeds encoded size limit"));

    // The limit counts UTF-8 bytes, not characters.
    Json padded = recordJson();
    // U+4E2D takes three bytes in UTF-8, so 22000 of them are 66000 bytes. A limit that counted
    // characters would see about a third of that.
    padded["attempts"][0]["install"]["helper_log"] = toStd(QString(22000, QChar(0x4e2d)));
    EXPECT_EQ(decodeError(padded), QStringLiteral("handoff record exceeds encoded size limit"));
}

TEST(HandoffRecord, ConstructorsRefuseContradictionsInOrder)
{
    const QDateTime t = at("2026-01-10T00:00:00Z");
    using R = MacosProxyReadback;
    // One call to the constructor. An empty argument means the call must succeed; otherwise it is
    // the name of the argument the error has to report.
    struct Row
    {
        const char *name;
        R final;
        bool confirmed;
        bool needsPrivilege;
        R shadow;
        bool shadowTime;
        const char *argument;
    };
    // The order of the checks is part of the expectation. The first row, with no final readback,
    // also lacks the diagnosis that an unconfirmed settlement needs, yet finalConfirmReadback is
    // the argument reported. An unconfirmed settlement needs a diagnosis when no privilege was
    // needed, and must not have one when it was.
    const Row rows[] = {
        {"no read", R::notRun, false, false, R::notRun, false, "finalConfirmReadback"},
        {"confirmed but not applied", R::notApplied, true, false, R::notRun, false, "confirmed"},
        {"unconfirmed without diagnosis", R::notApplied, false, false, R::notRun, false, "shadowDiagnosticReadback"},
        {"privileged with diagnosis", R::notApplied, false, true, R::notApplied, true, "shadowDiagnosticReadback"},
        {"diagnosis without time", R::unavailable, false, false, R::unavailable, false, "shadowDiagnosticObservedAt"},
        {"fine", R::notApplied, false, false, R::shadowedByAutoConfig, true, ""},
        {"fine confirmed", R::applied, true, false, R::notRun, false, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The final time is handed over in local time on purpose, so that the UTC check below
        // proves the constructor converts it.
        const auto s = makeMacosConfirmSettlement(QStringLiteral("id"), t, 7890, std::nullopt, row.final,
                                                  t.toLocalTime(), row.confirmed, row.needsPrivilege, row.shadow,
                                                  row.shadowTime ? std::optional(t) : std::nullopt);
        // Tests the first character: it is the terminating zero for the empty string that marks a
        // valid row.
        if (*row.argument) {
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error().argument, QString::fromLatin1(row.argument));
        } else {
            ASSERT_TRUE(s);
            EXPECT_EQ(s->finalConfirmObservedAt->timeSpec(), Qt::UTC);
            // Whatever a constructor builds reads back.
            MacosUpdateHandoffRecord r;
            r.unassociated.append(*s);
            // The skip is given an observation object, so that form is covered as well as the
            // missing one used elsewhere.
            r.unassociated.append(makeG1SkipSettlement(QStringLiteral("g"), t, 7890, Json{{"k", 1}}));
            EXPECT_TRUE(decodeHandoffRecord(*encodeHandoffRecordChecked(r)));
        }
    }
}

TEST(HandoffRecord, PruningDropsOldEntriesAndNeverMovesTimeBack)
{
    const QDateTime now = at("2026-02-01T00:00:00Z");
    // The retention boundary. An entry dated exactly here is kept, and one a millisecond older is
    // dropped.
    const QDateTime cutoff = now.addSecs(-kHandoffRetentionSeconds);
    auto attemptAt = [](const QString &id, const QDateTime &created) {
        InstallAttempt a;
        a.attemptId = id;
        a.createdAt = created;
        return a;
    };
    MacosUpdateHandoffRecord young;
    young.revision = 5;
    young.updatedAt = now.addSecs(-60);
    young.attempts = {attemptAt(QStringLiteral("edge"), cutoff)};
    young.unassociated = {settlement(QStringLiteral("u"), true, cutoff)};
    // With nothing to drop the record comes back equal, so revision stays 5 and updatedAt is not
    // moved to now.
    EXPECT_EQ(pruneHandoffRecord(young, now), young);

    MacosUpdateHandoffRecord old = young;
    // "a" misses the cutoff by one millisecond and "b" is thirty days old, so both go and "c"
    // stays. With one attempt already counted as dropped, the count becomes 1 + 2 = 3.
    old.attempts = {attemptAt(QStringLiteral("a"), cutoff.addMSecs(-1)), attemptAt(QStringLiteral("b"), now.addDays(-30)),
                    attemptAt(QStringLiteral("c"), now)};
    old.unassociated = {settlement(QStringLiteral("u1"), true, cutoff.addSecs(-1)), settlement(QStringLiteral("u2"), false, now)};
    old.droppedAttemptCount = 1;
    // The clock went back: the record was updated after "now".
    old.updatedAt = now.addDays(1);
    const MacosUpdateHandoffRecord pruned = pruneHandoffRecord(old, now);
    // Three entries are dropped in one pass, but the revision rises by one, from 5 to 6.
    EXPECT_EQ(pruned.revision, 6);
    EXPECT_EQ(pruned.droppedAttemptCount, 3);
    EXPECT_EQ(pruned.droppedUnassociatedCount, 1);
    ASSERT_EQ(pruned.attempts.size(), 1);
    EXPECT_EQ(pruned.attempts[0].attemptId, QStringLiteral("c"));
    EXPECT_EQ(ids(pruned.unassociated), QStringList{QStringLiteral("u2")});
    // The stored time is a day ahead of now and is kept, so updatedAt does not go backwards.
    EXPECT_EQ(pruned.updatedAt, now.addDays(1));

    // The second time is given in local time, so the comparison has to go by the instant, not by
    // the clock reading.
    EXPECT_EQ(laterOf(now, now.addSecs(-1).toLocalTime()), now);
    EXPECT_EQ(copyHandoffRecord(old, 9, now).updatedAt, now.addDays(1));
}

TEST(HandoffRecord, CappedAppendKeepsFirstLastAndEarliestUnconfirmed)
{
    struct Row
    {
        const char *name;
        // 'c' a confirmed application, 'g' a skipped write; ids are positions.
        const char *list;
        const char *kept;
    };
    // Three entries are kept: the first, the last and one between them, which is the earliest
    // unconfirmed if there is one, else the newest. In "ccgcc" the fourth append drops 1 and
    // leaves 0,2,3; the fifth drops 3 and leaves 0,2,4. In "gccc" the failure already holds the
    // first place, so the middle goes to 2.
    const Row rows[] = {
        {"all confirmed keeps the newest other", "cccc", "0,2,3"},
        {"an early failure is kept", "cgcc", "0,1,3"},
        {"a failure first is kept anyway", "gccc", "0,2,3"},
        {"failure only last", "cccg", "0,2,3"},
        {"five with a middle failure", "ccgcc", "0,2,4"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QList<SystemProxySettlement> list;
        int dropped = 0;
        const QString kinds = QString::fromLatin1(row.list);
        for (int i = 0; i < kinds.size(); ++i)
            dropped += appendSettlementCapped(list, settlement(QString::number(i), kinds[i] == QLatin1Char('c')));
        EXPECT_EQ(ids(list).join(QLatin1Char(',')), QString::fromLatin1(row.kept));
        EXPECT_EQ(dropped, kinds.size() - 3);
    }

    // A known id replaces its entry in place and drops nothing.
    QList<SystemProxySettlement> list = {settlement(QStringLiteral("a"), true), settlement(QStringLiteral("b"), true)};
    EXPECT_EQ(appendSettlementCapped(list, settlement(QStringLiteral("a"), false)), 0);
    EXPECT_EQ(ids(list), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The kind shows that the new settlement took the old one's place; the unchanged ids alone
    // would not tell.
    EXPECT_EQ(list[0].kind, MacosSettlementKind::g1Skip);
}

TEST(HandoffRecord, SettlementIdsOfOneMicrosecondDiffer)
{
    // Both ids get the same time, so the difference has to come from another part of the id.
    const qint64 us = 1767225600123456;
    const QString a = newSettlementId(us);
    const QString b = newSettlementId(us);
    EXPECT_NE(a, b);
    const QStringList pa = a.split(QLatin1Char('-')), pb = b.split(QLatin1Char('-'));
    // Four parts joined by hyphens, so no part may contain a hyphen itself.
    ASSERT_EQ(pa.size(), 4);
    EXPECT_EQ(pa[0], pb[0]);
    EXPECT_EQ(pa[1], pb[1]);
    // The third part is a base 36 counter that rises by one per id. This holds because nothing
    // creates another id between the two calls. The last part is the given time, also in base 36.
    EXPECT_EQ(pb[2].toLongLong(nullptr, 36), pa[2].toLongLong(nullptr, 36) + 1);
    EXPECT_EQ(pa[3], QString::number(us, 36));
}
