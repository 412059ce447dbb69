// Time-ordered ids on the clock seam.

#include "storage/db/profile_id.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

constexpr qint64 kIdEpochMs = 1704067200000; // 2024-01-01T00:00:00Z

// Stands still for a number of reads, then moves one microsecond per read, so
// a generator that waits for the next millisecond gets there.
class CreepingClock final : public Clock
{
public:
    // Time is kept in microseconds, hence the factor of 1000. A start on a whole millisecond
    // therefore needs exactly 1000 creeping reads to show the next one.
    CreepingClock(qint64 startMs, int stillReads) : m_us(startMs * 1000), m_stillReads(stillReads) {}
    qint64 nowUs() const override
    {
        // The count is compared before it goes up, so exactly m_stillReads reads return the start
        // time; with 4097, read 4098 is the first to be one microsecond later.
        if (m_reads++ >= m_stillReads)
            ++m_us;
        return m_us;
    }
    qint64 nowMs() const override { return nowUs() / 1000; }
    // Neither counts as a read nor moves the time, unlike nowMs(), which goes through nowUs().
    qint64 monotonicMs() const override { return m_us / 1000; }
    std::unique_ptr<Timer> singleShot(qint64, std::function<void()>) override { return nullptr; }
    std::unique_ptr<Timer> periodic(qint64, std::function<void()>) override { return nullptr; }

private:
    mutable qint64 m_us;
    mutable int m_reads = 0;
    int m_stillReads;
};

TEST(ProfileId, LayoutAndSequenceWithinAMillisecond)
{
    test::FakeClock fake(kIdEpochMs + 1);
    const ScopedOverride scope(installedClock(), &fake);
    ProfileIdGenerator gen;
    EXPECT_EQ(*gen.next(), 4198400); // 2^22 + 0x1000, sequence 0
    EXPECT_EQ(*gen.next(), 4198401);
    fake.advance(1);
    // A new millisecond starts the sequence at 0 again: 8388608 + 4096 = 8392704.
    EXPECT_EQ(*gen.next(), (qint64(2) << 22) | 0x1000);
}

TEST(ProfileId, The4097thIdMovesToTheNextMillisecond)
{
    const qint64 start = kIdEpochMs + 1000;
    // Reads 1 to 4097 stand still and read 5097 is the first to show start + 1 ms, so a generator
    // has to keep reading the clock to get there.
    CreepingClock creeping(start, 4097);
    const ScopedOverride scope(installedClock(), &creeping);
    ProfileIdGenerator gen;
    qint64 last = 0;
    for (int i = 0; i < 4096; ++i) {
        const qint64 id = *gen.next();
        ASSERT_GT(id, last);
        last = id;
    }
    // The low 12 bits hold the sequence, 0 to 4095 for these 4096 ids; the bits from 22 up hold
    // the milliseconds since the epoch.
    EXPECT_EQ(last & 0xfff, 4095);
    EXPECT_EQ(last >> 22, 1000);
    const qint64 id = *gen.next();
    EXPECT_EQ(id & 0xfff, 0);
    EXPECT_EQ(id >> 22, 1001);
}

TEST(ProfileId, ClockSetBackIsRefusedWithoutChangingState)
{
    test::FakeClock fake(kIdEpochMs + 100);
    const ScopedOverride scope(installedClock(), &fake);
    ProfileIdGenerator gen;
    const qint64 first = *gen.next();
    fake.setWallTime(kIdEpochMs + 95);
    auto refused = gen.next();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Clock moved backwards. Refusing to generate id for 5 milliseconds");
    fake.setWallTime(kIdEpochMs + 100);
    // Back in the first id's millisecond the sequence goes on by one, so the refused call used up
    // no number.
    EXPECT_EQ(*gen.next(), first + 1);
}

TEST(ProfileId, NewProfileDefaults)
{
    test::FakeClock fake(kIdEpochMs + 7);
    const ScopedOverride scope(installedClock(), &fake);
    auto p = newProfile();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->id >> 22, 7);
    EXPECT_EQ(p->label, "");
    EXPECT_EQ(p->url, "");
    EXPECT_EQ(p->autoUpdateDuration, std::chrono::hours(24));
    EXPECT_TRUE(p->autoUpdate);
    EXPECT_EQ(p->overwriteType, OverwriteType::standard);
    EXPECT_TRUE(p->selectedMap.isEmpty());
    EXPECT_TRUE(p->unfoldSet.isEmpty());
    EXPECT_FALSE(p->scriptId || p->order || p->subscriptionInfo || p->lastUpdateDate || p->currentGroupName);
    EXPECT_EQ(newProfile(QString("Home"), "https://example.invalid")->label, "Home");
}

} // namespace
