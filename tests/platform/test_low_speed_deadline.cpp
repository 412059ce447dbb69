// The deadline a transfer that keeps coming outlasts, played against the
// arrivals of slow lines, drips and stalls the way a client runs it: one
// timer at endsAt, looked at again when it fires.

#include "platform/low_speed_deadline.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace bw;

namespace {

using Arrivals = std::vector<std::pair<qint64, qint64>>;

constexpr qint64 kKiB = 1024;
constexpr qint64 kBody = 600 * kKiB;

// What the stand-in service's slow reply sends: every 100 ms what the rate
// has made due since the start, the first slice at firstAtMs.
Arrivals steady(double bytesPerSecond, qint64 total, qint64 firstAtMs = 100)
{
    Arrivals out;
    qint64 sent = 0;
    for (qint64 tick = 1; sent < total; ++tick) {
        const qint64 due = std::min<qint64>(total, qint64(double(tick) * bytesPerSecond / 10.0));
        if (due > sent)
            out.emplace_back(firstAtMs + (tick - 1) * 100, due - sent);
        sent = due;
    }
    return out;
}

// A head at 100 ms, then a byte every periodMs for a minute.
Arrivals drip(qint64 periodMs, qint64 headBytes = 200, qint64 headAtMs = 100)
{
    Arrivals out{{headAtMs, headBytes}};
    for (qint64 at = headAtMs + periodMs; at < headAtMs + 60000; at += periodMs)
        out.emplace_back(at, 1);
    return out;
}

// TLS hands a record on whole: 16 KiB at a time, as often as the line brings one.
Arrivals records(double bytesPerSecond, qint64 total)
{
    Arrivals out;
    const qint64 record = 16 * kKiB;
    for (qint64 sent = 0; sent < total; sent += record)
        out.emplace_back(100 + qint64(double(sent + record) * 1000.0 / bytesPerSecond), std::min(record, total - sent));
    return out;
}

// Nothing more for an hour: the transfer is not over, it has stalled.
const Arrivals kSilence{{3600 * 1000, 0}};

Arrivals then(Arrivals first, const Arrivals &more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

Arrivals shifted(Arrivals arrivals, qint64 byMs)
{
    for (auto &a : arrivals)
        a.first += byMs;
    return arrivals;
}

struct Played
{
    bool complete = false;
    // When the last byte came, or when the transfer was ended.
    qint64 atMs = 0;
};

Played play(qint64 deadlineMs, const Arrivals &arrivals)
{
    LowSpeedDeadline pace(0, deadlineMs);
    qint64 timerAt = deadlineMs;
    // A timer due at the moment bytes arrive fires first: the bytes are read after it.
    const auto timerUpTo = [&](qint64 until) {
        while (timerAt <= until) {
            const qint64 ends = pace.endsAt(timerAt);
            if (ends <= timerAt)
                return false;
            timerAt = ends;
        }
        return true;
    };
    for (const auto &[at, bytes] : arrivals) {
        if (!timerUpTo(at))
            return {false, timerAt};
        pace.arrived(at, bytes);
    }
    return {true, arrivals.empty() ? 0 : arrivals.back().first};
}

TEST(LowSpeedDeadline, ASteadyLineRunsToTheEndWhileADripOrAStallEndsAtTheDeadlineOrAWindowLater)
{
    const Arrivals eightThenStall = steady(8 * kKiB, 20000 / 100 * 8 * kKiB / 10);
    struct Row
    {
        const char *name;
        qint64 deadlineMs;
        Arrivals arrivals;
        bool complete;
        // A transfer cut short ends within [endsFrom, endsBy].
        qint64 endsFrom = 0;
        qint64 endsBy = 0;
    };
    const Row rows[] = {
        {"40 KiB/s", 8000, steady(40 * kKiB, kBody), true},
        {"33 KiB/s", 8000, steady(33 * kKiB, kBody), true},
        {"31 KiB/s", 8000, steady(31 * kKiB, kBody), true},
        {"24 KiB/s", 8000, steady(24 * kKiB, kBody), true},
        {"16 KiB/s", 8000, steady(16 * kKiB, kBody), true},
        {"8 KiB/s", 8000, steady(8 * kKiB, kBody), true},
        {"2 KiB/s, five minutes", 8000, steady(2 * kKiB, kBody), true},
        {"1.25 KiB/s, just above the floor", 8000, steady(1.25 * kKiB, 128 * kKiB), true},
        {"3 KiB/s in whole 16 KiB records", 8000, records(3 * kKiB, kBody), true},
        {"8 KiB/s from just before the deadline", 8000, steady(8 * kKiB, kBody, 7900), true},
        {"8 KiB/s under the scan's 3 s", 3000, steady(8 * kKiB, kBody), true},
        {"a byte a second", 8000, drip(1000), false, 8000, 8000},
        {"a byte every two seconds", 8000, drip(2000), false, 8000, 8000},
        {"a byte a second under the scan's 3 s", 3000, drip(1000), false, 3000, 3000},
        {"half a KiB a second, below the floor", 8000, steady(512, kBody), false, 8000, 8000},
        {"nothing at all", 8000, kSilence, false, 8000, 8000},
        {"a head just before the deadline, then a drip", 8000, drip(1000, 200, 7900), false, 8001, 9000},
        {"64 KiB at once, then a drip", 8000, then({{100, 64 * kKiB}}, shifted(drip(1000, 1), 100)), false, 8000, 8101},
        {"8 KiB/s for 20 s, then silence", 8000, then(eightThenStall, kSilence), false, eightThenStall.back().first,
         eightThenStall.back().first + kLowSpeedWindowMs},
        {"8 KiB/s for 20 s, then a drip", 8000, then(eightThenStall, shifted(drip(1000, 1), 20000)), false,
         eightThenStall.back().first, eightThenStall.back().first + kLowSpeedWindowMs},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Played played = play(row.deadlineMs, row.arrivals);
        EXPECT_EQ(played.complete, row.complete) << "ended at " << played.atMs << " ms";
        if (!row.complete) {
            EXPECT_GE(played.atMs, row.endsFrom);
            EXPECT_LE(played.atMs, row.endsBy);
        }
    }
}

// Until the deadline nothing but the deadline counts, and what arrives only
// ever moves the end later, so a client may leave its timer alone between.
TEST(LowSpeedDeadline, TheEndIsTheDeadlineUntilThenAndOnlyMovesLaterAsBytesCome)
{
    LowSpeedDeadline pace(1000, 8000);
    EXPECT_EQ(pace.endsAt(1000), 9000);
    pace.arrived(1100, 1);
    EXPECT_EQ(pace.endsAt(1100), 9000) << "a byte early on buys nothing past the deadline";
    qint64 last = pace.endsAt(1200);
    for (qint64 at = 1200; at < 40000; at += 100) {
        pace.arrived(at, 1024);
        const qint64 ends = pace.endsAt(at);
        EXPECT_GE(ends, last) << at;
        EXPECT_GT(ends, at) << at;
        last = ends;
    }
    EXPECT_LE(last, 40000 + kLowSpeedWindowMs);
}

} // namespace
