/*
 * Shapes canned host answers into core evidence and checks what comes out: the link given to a
 * candidate, the relation of two observations, and what is left after the cut to a byte budget.
 * Small builders make the JSON a host would send, and shape() passes it on with constant times.
 * The budget tests measure with encodedJsonSize, so that function is itself held against the
 * length of dump(). The last test goes the whole way through a fake messenger on a fake clock,
 * where a call either gets a canned reply or waits until the limit.
 */
#include "diagnostics/core_forensics.h"
#include "platform/host_messenger.h"
#include "platform/replaceable.h"
#include "support/fake_clock.h"
#include "support/fake_messenger.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <functional>

using namespace bw;
using namespace bw::test;

namespace {

// Neither path here matches the GUI socket of envelopeOf, so a link can come only from the token:
// "0xabc" is the GUI's handle, anything else is a stranger's.
Json socketOf(qint64 state, const char *token)
{
    return Json{{"soi_state_raw", state}, {"conn_token", token}, {"local_path", "/x"}, {"peer_path", ""}};
}

// The count is passed apart from the list, not taken from its size, so that a case can make the
// two disagree.
Json candidateOf(Json sockets, Json count, const char *status = "complete")
{
    return Json{{"pid", 42},
                {"socket_status", status},
                {"connected_unix", std::move(sockets)},
                {"connected_unix_count", std::move(count)},
                {"connected_unix_truncated", false},
                {"identity_changed", false}};
}

// Holds one GUI socket, which a candidate can match in two ways: by the handle token 0xabc or by
// the path /tmp/gui.sock. The port 7890 is what marks a listener as being on the mixed port in the
// budget test.
Json envelopeOf(Json candidates, const char *scan = "complete")
{
    // The lists are built with Json::array on purpose: a bare brace list whose entries are pairs
    // headed by text would be read as an object.
    return Json{{"schema_version", 1},
                {"status", "complete"},
                {"config_port", 7890},
                {"candidates", std::move(candidates)},
                {"gui_unix_sockets", Json::array({Json{{"handle_token", "0xabc"}, {"local_path", "/tmp/gui.sock"}}})},
                {"gui_scan_status", scan},
                {"any_gui_handle_nonzero", true}};
}

Json summaryOf(qint64 id, bool current)
{
    return Json{{"observation_id", id}, {"is_current", current}};
}

// An observation left out is passed as JSON null. The two times are constants, so the same
// envelope gives the same number of bytes on each run, which the budget tests rely on.
Json shape(const Json &envelope, const Json &before = nullptr, const Json &after = nullptr)
{
    return shapeForensicsEvidence(envelope, before, after, QStringLiteral("t0"), QStringLiteral("t1"));
}

} // namespace

// "observed" needs a connected socket that matches the GUI, a matching count and complete scans.
// "notObserved" is given when the candidate has no connected socket. What lies between is
// "unknown", even a socket that plainly belongs to someone else.
TEST(CoreForensics, EachCandidateIsLinkedToTheAppOnlyOnSettledEvidence)
{
    struct Case
    {
        const char *name;
        Json candidate;
        // Goes into gui_scan_status, which tells how far the app's own socket list can be relied
        // on; the candidate has a socket_status of its own.
        const char *scan;
        const char *link;
    };
    // The state 0x0012 is the 0x0002 of the first case with 0x0010 added, so a check of the
    // connected bit alone would call it observed. The peer path case has no token at all: the path
    // is enough by itself. With a partial scan, a candidate without sockets is still notObserved,
    // since there is nothing to match against the incomplete list.
    const Case cases[] = {
        {"a connected socket on a GUI handle", candidateOf(Json::array({socketOf(0x0002, "0xabc")}), 1), "complete",
         "observed"},
        {"the peer path of a GUI socket", candidateOf(Json::array({Json{{"soi_state_raw", 2}, {"peer_path", "/tmp/gui.sock"}}}), 1),
         "complete", "observed"},
        {"connected but shut for sending", candidateOf(Json::array({socketOf(0x0012, "0xabc")}), 1), "complete",
         "unknown"},
        {"connected to someone else", candidateOf(Json::array({socketOf(0x0002, "0xdef")}), 1), "complete", "unknown"},
        {"no connected socket", candidateOf(Json::array(), 0), "complete", "notObserved"},
        {"no socket, partial scan", candidateOf(Json::array(), 0), "partial", "notObserved"},
        {"a socket, partial scan", candidateOf(Json::array({socketOf(0x0002, "0xabc")}), 1), "partial", "unknown"},
        {"count_mismatch", candidateOf(Json::array({socketOf(2, "0xabc"), socketOf(2, "0xabc")}), 3), "complete",
         "unknown"},
        {"a status the host never sends", candidateOf(Json::array({socketOf(2, "0xabc")}), 1, "odd"), "complete",
         "unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json out = shape(envelopeOf(Json::array({c.candidate}), c.scan));
        // Must stop the test on failure: out is const, and indexing a const array past its end is
        // undefined.
        ASSERT_EQ(out["candidates"].size(), 1u);
        EXPECT_EQ(out["candidates"][0]["gui_link"], c.link);
        EXPECT_EQ(out["candidates"][0]["pid"], 42) << "the host's own keys stay";
    }

    // The link alone does not tell why it is unknown, so the evidence is read directly here. Two
    // sockets listed against a count of 3 must give this one problem and no other.
    const CandidateSocketEvidence mismatch =
        readCandidateEvidence(candidateOf(Json::array({socketOf(2, "0xabc"), socketOf(2, "0xabc")}), 3));
    EXPECT_EQ(mismatch.problems, QStringList{QStringLiteral("count_mismatch")});

    // An element that is not a map is kept as a marked stand-in, and a GUI
    // socket list with a stray element makes every link unsure.
    Json odd = envelopeOf(Json::array({"not a map", candidateOf(Json::array({socketOf(2, "0xabc")}), 1)}));
    // Without the stray 7, the second candidate would be the table's first case and come out as
    // observed.
    odd["gui_unix_sockets"].push_back(7);
    const Json out = shape(odd);
    EXPECT_EQ(out["candidates"][0], (Json{{"gui_link", "unknown"}, {"malformed", true}}));
    EXPECT_EQ(out["candidates"][1]["gui_link"], "unknown");

    // One bad element is tolerated, but a candidates value that is no list ends the shaping with
    // an exception. The last test sends such a value through captureCoreForensics, which turns it
    // into an unavailable map.
    EXPECT_THROW(shape(Json{{"candidates", "three"}}), MalformedForensicsEnvelope);
}

// "same" needs equal ids that are current on both sides. Once the first was current, another id or
// a lost current flag means "changed". If the first was already out of date, is absent or has its
// id as text, there is no starting point to compare with and the answer is "unknown".
TEST(CoreForensics, TheTwoObservationsTellWhetherTheGenerationMovedDuringTheProbe)
{
    struct Case
    {
        Json before;
        Json after;
        const char *relation;
    };
    const Case cases[] = {
        {summaryOf(7, true), summaryOf(7, true), "same"},
        {summaryOf(7, true), summaryOf(7, false), "changed"},
        {summaryOf(7, false), summaryOf(7, false), "unknown"},
        {summaryOf(7, true), summaryOf(8, true), "changed"},
        {nullptr, summaryOf(7, true), "unknown"},
        {Json{{"observation_id", "7"}}, summaryOf(7, true), "unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.dump() + " / " + c.after.dump());
        // An empty candidate list keeps links and the cut out of the picture.
        const Json out = shape(envelopeOf(Json::array()), c.before, c.after);
        EXPECT_EQ(out["observation_generation_relation"], c.relation);
        // The first observation is handed on as it came, even when it is null or its id has the
        // wrong type.
        EXPECT_EQ(out["observation_before"], c.before);
    }
}

// Our own core (linked to the app's socket, or on the mixed port) is never
// among the candidates dropped.
// The cut counts what it would write; a count off by a byte would let an
// answer over the budget through.
TEST(CoreForensics, TheCountedSizeIsTheLengthOfTheWrittenText)
{
    const Json cases[] = {
        Json(nullptr), Json(true), Json(-12), Json(18446744073709551615ull), Json(0.1), Json(1e300), Json(-0.0),
        Json("plain"), Json("quote \" backslash \\ tab \t newline \n bell \x07 delete \x7f"),
        Json("香港 🇭🇰 \xe2\x80\xa8"), Json::array(), Json::object(),
        Json{{"a", Json::array({1, "2", Json{{"b", nullptr}}})}, {"c", Json::object()}, {"d", std::string(600, 'x')}},
    };
    for (const Json &value : cases)
        EXPECT_EQ(encodedJsonSize(value), qint64(value.dump().size())) << value.dump();
}

// The 200 candidates carry 1000 bytes of padding each, over 200,000 bytes together. Number 150 is
// ours by its socket and 199 by its port; both sit far behind the cut, so a plain cut from the end
// would lose them.
TEST(CoreForensics, ALargeAnswerLosesCandidatesFromTheEndUntilItFitsButKeepsOurOwn)
{
    Json candidates = Json::array();
    for (int i = 0; i < 200; ++i) {
        Json c = candidateOf(i == 150 ? Json::array({socketOf(0x0002, "0xabc")}) : Json::array(), i == 150 ? 1 : 0);
        c["pid"] = i;
        c["pad"] = std::string(1000, 'x');
        // The other ports run from 9000 to 9198, so none of them meets the envelope's 7890 by
        // chance.
        c["tcp_listeners"] = Json::array({Json{{"port", i == 199 ? 7890 : 9000 + i}}});
        candidates.push_back(c);
    }
    const Json out = shape(envelopeOf(candidates));
    EXPECT_LE(encodedJsonSize(out), kForensicsByteBudget);
    EXPECT_EQ(out["status"], "complete");
    EXPECT_EQ(out["evidence_truncated"], true);
    const std::size_t kept = out["candidates"].size();
    // The checks below index kept - 3, which is unsigned and would wrap round for a smaller count.
    ASSERT_GT(kept, 2u);
    EXPECT_EQ(out["dropped_count"], 200 - kept);
    const Json &list = out["candidates"];
    // The kept list is an unbroken run from the start followed by our own two, in their old order.
    // With 30 kept it would be pids 0 to 27, then 150 and 199, and dropped_count would be 170.
    EXPECT_EQ(list[kept - 3]["pid"], kept - 3) << "the first ones stay";
    EXPECT_EQ(list[kept - 2]["pid"], 150) << "linked to the app";
    EXPECT_EQ(list[kept - 2]["gui_link"], "observed");
    EXPECT_EQ(list[kept - 1]["pid"], 199) << "on the mixed port";
    // As many as fit: the next of the others would not.
    Json more = out;
    // Rebuilds the first candidate that was dropped. With 30 kept, that is pid 28, made from a
    // copy of pid 27 because the copy already carries its link and so has its size as written.
    Json next = list[kept - 3];
    next["pid"] = kept - 2;
    auto &moreList = more["candidates"].get_ref<Json::array_t &>();
    moreList.insert(moreList.begin() + std::ptrdiff_t(kept - 2), next);
    // The count has to follow, as its digits are part of the size: 100 dropped takes a byte more
    // than 99.
    more["dropped_count"] = 200 - kept - 1;
    EXPECT_GT(encodedJsonSize(more), kForensicsByteBudget);
    // An answer that fits has no evidence_truncated key at all, not one set to false.
    EXPECT_EQ(shape(envelopeOf(Json::array({candidates[0]}))).count("evidence_truncated"), 0u);

    // A candidate that cannot be written goes, and every one after it.
    Json unwritable = Json::array({candidates[0], candidates[1], candidates[2]});
    // These bytes are not valid UTF-8, and dump() throws on such text. The third candidate could
    // be written, yet it goes with the second, which makes two dropped.
    unwritable[1]["pad"] = std::string("\xff\xfe");
    const Json cut = shape(envelopeOf(unwritable));
    ASSERT_EQ(cut["candidates"].size(), 1u);
    EXPECT_EQ(cut["dropped_count"], 2);

    // Too large without any candidate: the summary, then the bare minimum.
    Json huge = envelopeOf(candidates);
    // The summary carries os_version, so with this one even the summary is too large and the bare
    // minimum is left.
    huge["os_version"] = std::string(40000, 'v');
    const Json minimal = shape(huge);
    EXPECT_EQ(minimal["note"], "b0 group minimal (byte budget)");
    huge["os_version"] = "14.2";
    // The same length under another key still leaves room for the summary. There the candidates
    // are all counted as dropped, our own two included.
    huge["host_notes"] = std::string(40000, 'n');
    const Json summary = shape(huge);
    EXPECT_EQ(summary["summary_only"], true);
    EXPECT_EQ(summary["dropped_count"], 200);
    EXPECT_EQ(summary["os_version"], "14.2");
}

// Each candidate is measured as it goes out, with its link: one that already
// carries a link of its own (long, or not text at all) has it replaced, one
// that is no object goes as a marked stub. Whatever the mix, the cut keeps as
// many as fit and no more.
TEST(CoreForensics, TheCutKeepsAsManyAsFitWhateverTheCandidatesCarry)
{
    // Pads of every length over a candidate's size apart, so that in one of
    // them the kept ones fill the budget to within a byte or two of each.
    for (std::size_t padLength = 700; padLength < 724; ++padLength) {
        const auto padded = [padLength](int pid) {
            Json c = candidateOf(Json::array(), 0);
            c["pid"] = pid;
            c["pad"] = std::string(padLength, 'x') + "\"\\\n\x01香港";
            return c;
        };
        // The stub mix puts a bare number at pids 1, 4, 7 and so on. The empty mix has an object
        // without keys at each odd pid, so the link added to it is a large part of its size.
        const std::vector<std::pair<const char *, std::function<Json(int)>>> shapes = {
            {"plain", padded},
            {"its own long link", [&](int pid) {
                 // Measured with this link instead of the short one that replaces it, a candidate
                 // would seem some 400 bytes larger and the cut would come too early.
                 Json c = padded(pid);
                 c["gui_link"] = std::string(400, 'l');
                 return c;
             }},
            {"its own link not text", [&](int pid) {
                 // This text cannot be written, but it is replaced before it goes out, so it must
                 // not end the list as an unwritable pad does.
                 Json c = padded(pid);
                 c["gui_link"] = "\xff\xfe";
                 return c;
             }},
            {"a stub between every two", [&](int pid) { return pid % 3 == 1 ? Json(pid) : padded(pid); }},
            {"empty objects between", [&](int pid) { return pid % 2 ? Json::object() : padded(pid); }},
        };
        for (const auto &[what, make] : shapes) {
            SCOPED_TRACE(std::string(what) + ", pad of " + std::to_string(padLength));
            Json candidates = Json::array();
            for (int i = 0; i < 90; ++i)
                candidates.push_back(make(i));
            const Json out = shape(envelopeOf(candidates));
            ASSERT_LE(encodedJsonSize(out), kForensicsByteBudget);
            const std::size_t kept = out["candidates"].size();
            ASSERT_GT(kept, 10u);
            // Shows that a cut took place, and makes candidates[kept] below a valid index.
            ASSERT_LT(kept, 90u);
            EXPECT_EQ(out["dropped_count"], 90 - kept);
            EXPECT_EQ(out["candidates"][kept - 1].contains("malformed"), !candidates[kept - 1].is_object());
            // The next one, linked as its kind is, would not have fit.
            Json next = candidates[kept];
            // Candidate 0 is a padded object in each mix, since 0 % 3 and 0 % 2 are both 0, so its
            // link can be copied for another object.
            if (next.is_object())
                next["gui_link"] = out["candidates"][0]["gui_link"];
            else
                next = Json{{"gui_link", "unknown"}, {"malformed", true}};
            Json more = out;
            more["candidates"].push_back(next);
            more["dropped_count"] = 90 - kept - 1;
            ASSERT_GT(encodedJsonSize(more), kForensicsByteBudget);
        }
    }
}

// No failure reaches the caller as an exception: a bad port, silence, an empty reply and a reply
// of the wrong shape each come back as a map with a status.
TEST(CoreForensics, TheHostIsAskedOnceWithinItsLimitAndEveryFailureIsAnUnavailableMap)
{
    ScopedFakeClock clock;
    FakeMessenger messenger;
    // The cast makes the deduced type the base pointer that the slot holds. Being declared after
    // messenger, the override is also destroyed before it.
    const ScopedOverride useMessenger(installedHostMessenger(), static_cast<MethodMessenger *>(&messenger));

    const Json noPort = runTaskWithFakeClock(*clock, captureCoreForensics(0));
    EXPECT_EQ(noPort, (Json{{"schema_version", 1}, {"status", "unavailable"}, {"reason", "invalid_config_port"}}));
    // Port 0 is turned down before the host is asked.
    EXPECT_TRUE(messenger.calls().isEmpty());

    // Late: nothing within 3.5 s.
    const qint64 start = clock->monotonicMs();
    // No handler is set yet, so the call stays pending and the fake clock runs on to the limit.
    const Json late = runTaskWithFakeClock(*clock, probeCoreForensics({QStringLiteral("BrindlewaveCore")}, 7890));
    EXPECT_EQ(clock->monotonicMs() - start, kCoreForensicsLimitMs);
    EXPECT_EQ(late["status"], "unavailable");
    EXPECT_EQ(late["reason"], "timeout");
    // Exactly one call also means that a timeout is not followed by a second try.
    ASSERT_EQ(messenger.calls().size(), 1);
    EXPECT_EQ(messenger.calls().first().channel, QStringLiteral("macos_core_forensics"));
    EXPECT_EQ(messenger.calls().first().method, QStringLiteral("probe"));
    EXPECT_EQ(method_args::intArg(messenger.calls().first().arguments, QStringLiteral("port")), 7890);
    // Answers the call after its task has already ended with the timeout; a late reply must find
    // nobody waiting and do no harm.
    messenger.pending().first().reply(MethodReply::success(QVariantMap{}));

    // The handler holds canned by reference, so assigning to it below changes the next reply
    // without a new handler.
    MethodReply canned = MethodReply::success();
    messenger.setHandler(QStringLiteral("macos_core_forensics"),
                         [&](const QString &, const QVariant &, MethodReplySink reply) { reply(canned); });
    EXPECT_EQ(runTaskWithFakeClock(*clock, probeCoreForensics({}, 7890))["reason"], "null_reply");

    // A successful reply that is a list and not a map counts as a failure too.
    canned = MethodReply::success(QVariantList{1, 2});
    EXPECT_EQ(runTaskWithFakeClock(*clock, probeCoreForensics({}, 7890))["status"], "unavailable");

    // Busy is the host's own answer and is carried as it came.
    canned = MethodReply::success(QVariantMap{{QStringLiteral("schema_version"), 1},
                                              {QStringLiteral("status"), QStringLiteral("busy")}});
    const Json busy = runTaskWithFakeClock(*clock, captureCoreForensics(7890));
    EXPECT_EQ(busy["status"], "busy");
    // The reply had no candidates key; the shaping adds an empty list, so a reader need not check
    // for it.
    EXPECT_EQ(busy["candidates"], Json::array());
    EXPECT_TRUE(busy.contains("probe_finished_at"));

    // This is the value that makes the shaping throw.
    canned = MethodReply::success(QVariantMap{{QStringLiteral("candidates"), QStringLiteral("x")}});
    EXPECT_EQ(runTaskWithFakeClock(*clock, captureCoreForensics(7890))["status"], "unavailable");
}
