// The memory card's loop on the fake clock against the in-process test core:
// what a sample adds up, that it waits for drawn frames, that it ends with the
// card, and the garbage-collection press.

#include "pages/dashboard/memory_sampler.h"
#include "support/fake_clock.h"
#include "support/peer_core.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::waitUntil;

constexpr qint64 kResident = 1000;

// Frames drawn by hand: callbacks wait until the next draw.
struct Frames
{
    MemorySampler::AfterFrame hook()
    {
        return [this](std::function<void()> step) { pending.push_back(std::move(step)); };
    }
    void draw()
    {
        std::vector<std::function<void()>> due;
        due.swap(pending);
        for (auto &step : due)
            step();
    }
    std::vector<std::function<void()>> pending;
};

class MemorySamplerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(core.connect(root.path()));
        core.peer.setReply(ActionMethod::getMemory, "5000");
        core.peer.setReply(ActionMethod::forceGc, true);
    }
    void TearDown() override { core.close(); }

    std::unique_ptr<MemorySampler> sampler(CoreClient &client)
    {
        return std::make_unique<MemorySampler>(frames.hook(), &client, [] { return kResident; });
    }
    int count(const char *method) const
    {
        int n = 0;
        for (const auto &r : core.peer.requests())
            n += r.method == QLatin1String(method);
        return n;
    }
    // Whatever the sampler sent before this goes out first on the one link.
    void flushLink()
    {
        const int before = count("forceGc");
        EXPECT_TRUE(test::runTaskWithFakeClock(*clock, core.coreClient->forceGc()));
        EXPECT_EQ(count("forceGc"), before + 1);
    }

    test::ScopedFakeClock clock;
    test::TempAppRoot root;
    test::PeerCore core;
    Frames frames;
};

TEST_F(MemorySamplerTest, ResidentMemoryPlusTheCoresAnswerAfterEachFrame)
{
    auto card = sampler(*core.coreClient);
    card->start();
    EXPECT_EQ(card->memoryUsage(), 0);
    ASSERT_EQ(frames.pending.size(), 1u);

    frames.draw();
    ASSERT_TRUE(waitUntil([&] { return card->memoryUsage() == kResident + 5000; }));
    EXPECT_EQ(count("getMemory"), 1);

    // Two seconds later it waits for the next frame, not before.
    clock->advance(MemorySampler::kIntervalMs - 1);
    EXPECT_TRUE(frames.pending.empty());
    clock->advance(1);
    ASSERT_EQ(frames.pending.size(), 1u);

    core.peer.setReply(ActionMethod::getMemory, "");
    frames.draw();
    ASSERT_TRUE(waitUntil([&] { return card->memoryUsage() == kResident; }));
    EXPECT_EQ(count("getMemory"), 2);
}

TEST_F(MemorySamplerTest, WithTheLinkDownOnlyTheResidentMemory)
{
    // A fresh private directory of its own: a second link nobody joins.
    auto socket = makeCoreSocketPath(QString(), root.path());
    ASSERT_TRUE(socket.hasValue());
    CoreInvokeHealth health;
    CoreIpcClient unlinked(socket.value(), &health);
    CoreClient down(unlinked);
    auto card = sampler(down);
    card->start();
    frames.draw();
    EXPECT_EQ(card->memoryUsage(), kResident);
    flushLink();
    EXPECT_EQ(count("getMemory"), 0);

    EXPECT_FALSE(test::runTaskWithFakeClock(*clock, card->forceGc()));
    EXPECT_EQ(count("forceGc"), 1);
}

TEST_F(MemorySamplerTest, NoFramesNoSamples)
{
    auto card = sampler(*core.coreClient);
    card->start();
    card->start();
    frames.draw();
    ASSERT_TRUE(waitUntil([&] { return card->memoryUsage() > 0; }));
    // A window that draws nothing: the clock runs on, nobody asks the core.
    for (int i = 0; i < 10; ++i)
        clock->advance(MemorySampler::kIntervalMs);
    flushLink();
    EXPECT_EQ(count("getMemory"), 1);
    EXPECT_EQ(frames.pending.size(), 1u);
}

TEST_F(MemorySamplerTest, AfterTheCardGoesNoFurtherGetMemory)
{
    auto card = sampler(*core.coreClient);
    card->start();
    frames.draw();
    ASSERT_TRUE(waitUntil([&] { return card->memoryUsage() > 0; }));

    // Gone while its timer is pending.
    card.reset();
    clock->advance(MemorySampler::kIntervalMs * 3);
    frames.draw();

    // Gone while a frame callback is pending.
    card = sampler(*core.coreClient);
    card->start();
    card.reset();
    frames.draw();

    // Gone while its question is on the way.
    core.peer.setSilent(true);
    card = sampler(*core.coreClient);
    card->start();
    frames.draw();
    ASSERT_TRUE(core.peer.waitForRequests(2));
    card.reset();
    core.peer.setSilent(false);
    core.peer.reply(core.peer.requests().last(), "7000");
    clock->advance(MemorySampler::kIntervalMs * 3);
    frames.draw();

    flushLink();
    EXPECT_EQ(count("getMemory"), 2);
}

TEST_F(MemorySamplerTest, APressSendsOneForceGc)
{
    auto card = sampler(*core.coreClient);
    EXPECT_TRUE(test::runTaskWithFakeClock(*clock, card->forceGc()));
    EXPECT_EQ(count("forceGc"), 1);
    EXPECT_EQ(count("getMemory"), 0);

    core.peer.setReply(ActionMethod::forceGc, false);
    EXPECT_FALSE(test::runTaskWithFakeClock(*clock, forceCoreGc(*core.coreClient)));
}

} // namespace
} // namespace bw
