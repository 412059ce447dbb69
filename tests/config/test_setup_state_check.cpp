/*
 * Checks when the running setup has to be applied again. A table first compares two setup states
 * directly, changing copies of one base state so that each row shows which differences count under
 * the standard and script types and with the DNS override on or off. The asynchronous check is
 * then run with a counting reader, which shows when the current state is read at all, and finally
 * over a real database and provider container. That last test goes through the process-wide global
 * state, so it has to clear the last applied state when it ends.
 */
#include "config/setup_state_check.h"

#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "storage/db/app_database.h"
#include "platform/state/provider_container.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <functional>

using namespace bw;
using bw::test::runTask;

namespace {

// Standard type with the override off, yet with a rule, a script and DNS settings present, so the
// rows can change a part that the mode ignores. Each call returns a new state.
SetupState base()
{
    SetupState s;
    s.profileId = 42;
    s.profileLastUpdateDate = 1700000000000;
    s.overwriteType = OverwriteType::standard;
    s.addedRules = {Rule{1, QStringLiteral("DOMAIN,a.example,DIRECT"), std::nullopt}};
    s.script = Script{7, QStringLiteral("override"), QDateTime::fromSecsSinceEpoch(1700000000)};
    s.overrideDns = false;
    return s;
}

struct Case
{
    const char *name;
    // Receives the current state first and the last applied one second. Most rows touch just the
    // current one; the mode rows set both.
    std::function<void(SetupState &current, SetupState &last)> change;
    bool differs;
};

TEST(SetupStateDiffers, Table)
{
    // Dereferences the optional script, so it needs a state that has one, as base() gives.
    const auto otherScript = [](SetupState &s) { s.script->label = QStringLiteral("edited"); };
    const auto otherRules = [](SetupState &s) { s.addedRules.append(Rule{2, QStringLiteral("MATCH,DIRECT")}); };
    // Flips the flag instead of setting it, so the result differs whatever the default is.
    const auto otherDns = [](SetupState &s) { s.dns.enable = !s.dns.enable; };
    // When both states have the same type, just that type's part counts: standard ignores the
    // script, and script ignores the rules. When the types differ, a change in either part counts,
    // but the type by itself does not: equal rules and an equal script still give false.
    const Case cases[] = {
        {"nothing changed", [](SetupState &, SetupState &) {}, false},
        {"other profile", [](SetupState &c, SetupState &) { c.profileId = 43; }, true},
        {"profile updated", [](SetupState &c, SetupState &) { c.profileLastUpdateDate = 1700000000001; }, true},
        {"update date appears", [](SetupState &, SetupState &l) { l.profileLastUpdateDate.reset(); }, true},
        {"standard: only the script changed", [&](SetupState &c, SetupState &) { otherScript(c); }, false},
        {"standard: rules changed", [&](SetupState &c, SetupState &) { otherRules(c); }, true},
        {"standard: rule order changed",
         [](SetupState &c, SetupState &l) {
             // The last state must get its second rule first, because the current list is built
             // from it: last is 1, 2 and current becomes 2, 1.
             l.addedRules.append(Rule{2, QStringLiteral("MATCH,DIRECT")});
             c.addedRules = {l.addedRules[1], l.addedRules[0]};
         },
         true},
        {"script: only the rules changed",
         [&](SetupState &c, SetupState &l) {
             // Set on both sides; with differing types the changed rules would count and the row
             // would give true.
             c.overwriteType = l.overwriteType = OverwriteType::script;
             otherRules(c);
         },
         false},
        {"script: script changed",
         [&](SetupState &c, SetupState &l) {
             c.overwriteType = l.overwriteType = OverwriteType::script;
             otherScript(c);
         },
         true},
        {"script: script removed",
         [](SetupState &c, SetupState &l) {
             c.overwriteType = l.overwriteType = OverwriteType::script;
             c.script.reset();
         },
         true},
        {"type alone changed", [](SetupState &c, SetupState &) { c.overwriteType = OverwriteType::script; }, false},
        {"type and script changed",
         [&](SetupState &c, SetupState &) {
             c.overwriteType = OverwriteType::script;
             otherScript(c);
         },
         true},
        {"type and rules changed",
         [&](SetupState &c, SetupState &) {
             c.overwriteType = OverwriteType::script;
             otherRules(c);
         },
         true},
        {"override switched on", [](SetupState &c, SetupState &) { c.overrideDns = true; }, true},
        {"override off on both, DNS differs", [&](SetupState &c, SetupState &) { otherDns(c); }, false},
        {"override on on both, DNS same",
         [](SetupState &c, SetupState &l) { c.overrideDns = l.overrideDns = true; }, false},
        {"override on on both, DNS differs",
         [&](SetupState &c, SetupState &l) {
             c.overrideDns = l.overrideDns = true;
             otherDns(c);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetupState current = base();
        SetupState last = base();
        c.change(current, last);
        EXPECT_EQ(setupStateDiffers(current, last), c.differs);
    }
    // Without an earlier apply there is nothing to differ from, so the answer is false, not true.
    EXPECT_FALSE(setupStateDiffers(base(), std::nullopt));
}

TEST(NeedsSetup, ReadsTheCurrentProfilesStateOnlyWhenThereIsOne)
{
    int reads = 0;
    SetupStateReader reader = [&](std::optional<qint64> id) -> QCoro::Task<SetupState> {
        ++reads;
        SetupState s = base();
        s.profileId = id;
        // Later than the date in base() by 9999 ms, so a comparison with base() must report a
        // difference.
        s.profileLastUpdateDate = 1700000009999;
        co_return s;
    };
    EXPECT_FALSE(runTask(needsSetup(std::nullopt, reader, base())));
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(runTask(needsSetup(42, reader, base())));
    // The state is read even without a last apply, which is why the count below is 2 and not 1.
    EXPECT_FALSE(runTask(needsSetup(42, reader, std::nullopt)));
    EXPECT_EQ(reads, 2);
}

TEST(NeedsSetup, NoCurrentProfileInTheLiveState)
{
    ProviderContainer container;
    container.set(currentProfileIdProvider, std::optional<qint64>());
    EXPECT_FALSE(runTask(needsSetup(container)));
}

// Over the real providers: the profile list, the database streams behind
// the script and added-rule waits, and the global state's last apply.
TEST(NeedsSetup, ComparesTheLiveStateWithTheLastApply)
{
    // Declared before the database, so it is destroyed after it.
    bw::test::TempAppRoot root;
    AppDatabase db;
    const ScopedOverride useDb(installedAppDatabase(), &db);
    Profile profile;
    profile.id = 42;
    profile.label = QStringLiteral("p42");
    profile.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000000);
    EXPECT_TRUE(runTask(storeProfile(db, profile)).hasValue());
    {
        ProviderContainer container;
        // The list fills from the database asynchronously, so the profile must have arrived before
        // it is made current.
        EXPECT_TRUE(bw::test::waitUntil([&] { return container.read(profilesProvider).size() == 1; }));
        container.set(currentProfileIdProvider, std::optional<qint64>(42));

        globalState().lastSetupState.reset();
        EXPECT_FALSE(runTask(needsSetup(container)));

        SetupState applied;
        // The script and the rules stay at their defaults, since the database holds none. The date
        // is the stored profile's in milliseconds, and the DNS values come from the container, so
        // every compared part agrees.
        applied.profileId = 42;
        applied.profileLastUpdateDate = 1700000000000;
        applied.dns = container.read(patchClashConfigProvider).dns;
        applied.overrideDns = container.read(overrideDnsProvider);
        globalState().lastSetupState = applied;
        EXPECT_FALSE(runTask(needsSetup(container)));

        // Just the date moves, so it alone turns the answer to true.
        applied.profileLastUpdateDate = 1600000000000;
        globalState().lastSetupState = applied;
        EXPECT_TRUE(runTask(needsSetup(container)));
    }
    // The global state outlives this test, and a value left in it would reach the tests that run
    // later.
    globalState().lastSetupState.reset();
}

} // namespace
