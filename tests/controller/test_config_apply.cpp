// One apply through a core peer: the fixed file it stages, the request it
// sends, the receipt it reports, and what it leaves behind on every exit.

#include "controller/config_apply.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "core/groups_refresh.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/global_state.h"
#include "models/state/shared_helpers.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/state/provider_container.h"
#include "platform/yaml.h"
#include "storage/files/storage_paths.h"
#include "storage/vault/handoff_capability.h"
#include "storage/vault/handoff_store.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;

// Shared by the inputs and the checks. It differs from the id 1 used as the earlier setup state,
// so a test can tell a kept state from a restored one.
constexpr qint64 kApplyProfileId = 4242;

// Serves both as the profile the apply reads and as the value the staged YAML must parse back to.
// The password and the group name are also checked by text, so a change here has to be carried
// into those checks.
Json fixtureDocument()
{
    return Json::parse(R"({
        "proxies": [{"name": "a", "type": "ss", "server": "192.0.2.1", "port": 8388, "password": "pw"}],
        "proxy-groups": [{"name": "Proxies", "type": "select", "proxies": ["a"]}],
        "rules": ["MATCH,Proxies"]})");
}

// Decides whether a start-up lease still counts. Lease and authority agree while token keeps the
// value the lease was made with; raising it from 1 to 2 makes the lease lost, as a newer start-up
// attempt would.
class Authority final : public StartupLeaseAuthority
{
public:
    qint64 currentEpoch() const override { return 1; }
    qint64 currentToken() const override { return token; }
    qint64 token = 1;
};

// Calls the apply functions directly, without a controller. A scripted peer plays the core and
// records what it was sent and how the fixed file looked at that moment. A test takes the default
// inputs, replaces the callbacks it is about, runs the apply on a fake clock and then checks the
// receipt or the failure, the file and the global setup state.
class ConfigApplyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        globalState().lastSetupState.reset();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // The file has to be examined inside the handler, while the apply is waiting for its
        // answer, because it is deleted once the core has replied.
        core.setHandler(ActionMethod::setupConfig, [this](const CoreTestPeer::Request &request, CoreTestPeer &) {
            // The request's data is a string that itself holds JSON, so it is parsed once more
            // before tests look into it.
            sent.append(Json::parse(request.data.get<std::string>()));
            QFileInfo info(configYamlPath());
            fileAtSend = info.exists();
            // lstat looks at the path itself, so a symbolic link there would show its own mode and
            // not its target's.
            struct stat st {};
            // Drops the file type and keeps the permission bits: a regular file's 0100600 becomes
            // 0600.
            if (::lstat(QFile::encodeName(configYamlPath()).constData(), &st) == 0)
                modeAtSend = st.st_mode & 07777;
            QFile file(configYamlPath());
            if (file.open(QIODevice::ReadOnly))
                yamlAtSend = QString::fromUtf8(file.readAll());
            // An unset answer sends nothing back, which plays a core that hangs. A set one is sent
            // as the reply text.
            if (!answer)
                return std::optional<Json>();
            return std::optional<Json>(Json(toStd(*answer)));
        });
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(test::waitUntil([&] { return client->isCoreConnected(); }));
    }
    void TearDown() override
    {
        // A delete of the fixed file may still be on the background pool; it
        // comes back to this test's store, so it must land before the store goes.
        EXPECT_TRUE(test::waitUntil([] { return backgroundJobsInFlight() == 0; }));
        // Delivers completions that finished jobs have posted to this thread. Several rounds are
        // run because handling one event may post another.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        globalState().lastSetupState.reset();
    }

    // Gives inputs that lead to a successful apply: the account generation 7 matches the fixture's
    // authGen, the user is signed in and the profile can be read. The lease is optional and is
    // bound to the token as it is now, so a later change of the token loses it.
    SetupConfigInputs inputs(bool withLease = false)
    {
        SetupConfigInputs in;
        in.client = client.get();
        in.store = &store;
        in.profileId = kApplyProfileId;
        in.authGen = 7;
        in.seq = 3;
        if (withLease)
            in.lease = StartupAttemptLease(&authority, 1, authority.token);
        in.params.selectedMap.insert(QStringLiteral("Proxies"), QStringLiteral("a"));
        in.params.testUrl = QStringLiteral("https://example.test/generate_204");
        in.isAuthOwnerCurrent = [this](qint64 gen) { return gen == authGen; };
        in.isAuthenticated = [] { return true; };
        in.getProfile = [](GetProfileRequest) -> QCoro::Task<Json> { co_return fixtureDocument(); };
        return in;
    }

    // The fake clock lets time limits run out without real waiting, so an apply against a silent
    // core ends quickly as well.
    ConfigApplyReceipt apply(SetupConfigInputs in)
    {
        return test::runTaskWithFakeClock(*clock, doSetupConfig(std::move(in)));
    }
    std::exception_ptr applyFailure(SetupConfigInputs in)
    {
        return test::runTaskWithFakeClock(*clock, test::caughtFailureOf(doSetupConfig(std::move(in)))).error;
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    HandoffStore store;
    Authority authority;
    // The generation the account has now. The inputs carry their own 7, and the owner check
    // compares the two, so changing this one plays an account switch during an apply.
    qint64 authGen = 7;
    std::optional<QString> answer = QString();
    QList<Json> sent;
    bool fileAtSend = false;
    int modeAtSend = 0;
    QString yamlAtSend;
};

TEST_F(ConfigApplyTest, LegacyApplyStagesAPrivateFileAndDeletesItAfterTheCoreReadIt)
{
    // Only the fixed file, as once the hand-off is off for the process.
    disableHandoff(store, QStringLiteral("error"));
    // The receipt must return the profile, generation and sequence number given in the inputs, and
    // it has no reason because nothing was refused.
    const ConfigApplyReceipt receipt = apply(inputs());

    EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::appliedLegacy);
    EXPECT_EQ(receipt.profile, kApplyProfileId);
    EXPECT_EQ(receipt.authGen, 7);
    EXPECT_EQ(receipt.seq, 3);
    EXPECT_FALSE(receipt.reason);
    ASSERT_EQ(sent.size(), 1);
    // With the hand-off disabled the request carries no such entry, so the core has only the fixed
    // file to read.
    EXPECT_FALSE(sent[0].contains("handoff"));
    EXPECT_EQ(sent[0]["selected-map"]["Proxies"], "a");
    EXPECT_EQ(sent[0]["test-url"], "https://example.test/generate_204");
    EXPECT_TRUE(fileAtSend);
    // Only the owner may read or write the file, since the document holds proxy passwords in plain
    // text.
    EXPECT_EQ(modeAtSend, 0600);
    EXPECT_TRUE(yamlAtSend.contains(QStringLiteral("password: \"pw\"")));
    EXPECT_TRUE(yamlAtSend.endsWith(QLatin1Char('\n')));
    // Parsing the YAML back gives exactly the document that was read, so neither quoting nor
    // layout changed its content.
    EXPECT_EQ(yaml::parse(yamlAtSend.toUtf8()).value(), fixtureDocument());
    EXPECT_FALSE(QFile::exists(configYamlPath()));
    // Zero means that no write owns the fixed file any more; deleting it gave up the ownership
    // too.
    EXPECT_EQ(store.fixedWriteOwner(), 0);
    ASSERT_TRUE(globalState().lastSetupState);
    EXPECT_EQ(globalState().lastSetupState->profileId, kApplyProfileId);
}

// The refresh receives a check that tells whether its apply is still the latest. The caller owns
// the generation and passes it to each setupConfig, which raises it, so a slow refresh can notice
// that its result is out of date.
TEST_F(ConfigApplyTest, RefreshRunsOnceAfterAnApplyAndGoesStaleWhenALaterApplyRaisesTheGeneration)
{
    qint64 generation = 0;
    int runs = 0;
    std::function<bool()> firstCheck;
    auto refresh = [&](std::function<bool()> stillCurrent) -> QCoro::Task<void> {
        ++runs;
        // Keeps only the check from the first apply. It is true after that apply and must turn
        // false once the second has run.
        if (!firstCheck)
            firstCheck = std::move(stillCurrent);
        co_return;
    };
    const ConfigApplyReceipt receipt =
        test::runTaskWithFakeClock(*clock, setupConfig(inputs(), generation, refresh));
    EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::appliedLegacy);
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(firstCheck);
    EXPECT_TRUE(firstCheck());
    test::runTaskWithFakeClock(*clock, setupConfig(inputs(), generation, refresh));
    EXPECT_EQ(runs, 2);
    // Nothing was done to the first check itself; it went stale because the second apply raised
    // the shared generation.
    EXPECT_FALSE(firstCheck());
}

TEST_F(ConfigApplyTest, ALaneRefreshKeepsTheLoadingFlagUpUntilItEnds)
{
    qint64 generation = 0;
    QList<bool> flags;
    OneShot<bool> release;
    int runs = 0;
    auto refresh = [&](std::function<bool()>) -> QCoro::Task<void> {
        ++runs;
        // Holds the refresh open until the test releases it, which makes the time between the end
        // of the apply and the end of the refresh visible.
        co_await release;
    };
    // The lane is given a runner that simply awaits each task, so the test sees the lane's own
    // order and nothing added to it.
    RefreshLane lane([](RefreshTask task) -> QCoro::Task<void> { co_await task(); });
    SetupConfigInputs in = inputs();
    in.awaitGroupsRefresh = false;
    in.setLoadingFlag = [&flags](bool flag) { flags.append(flag); };
    const ConfigApplyReceipt receipt = test::runTaskWithFakeClock(*clock, setupConfig(std::move(in), generation, refresh, &lane));
    EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::appliedLegacy);
    // The apply has returned and the refresh has started, but the flag has only been raised. Had
    // the apply waited, it could not have returned before the release.
    EXPECT_EQ(flags, QList<bool>{true}) << "the apply does not wait for its refresh";
    EXPECT_EQ(runs, 1);
    release.complete(true);
    // The flag is lowered when the lane finishes the refresh, so the wait is on the lane and the
    // second value is checked after it.
    EXPECT_TRUE(test::waitUntil([&] { return !lane.draining(); }));
    EXPECT_EQ(flags, (QList<bool>{true, false}));
}

// Two values play a part: the switch the user wants, here on, and the one in force, here off. The
// document must be built with the second, while the request for admin rights follows the first.
TEST_F(ConfigApplyTest, TheDocumentCarriesTheRealTunSwitchNotThePatchedWish)
{
    SetupConfigInputs in = inputs();
    in.patchConfig.tun.enable = true;
    in.realTunEnable = [] { return false; };
    std::optional<bool> seen;
    bool adminAskedFor = false;
    in.requestAdminAtStartup = [&adminAskedFor](bool tun) -> QCoro::Task<bool> {
        adminAskedFor = tun;
        co_return true;
    };
    // Catches the configuration as it goes into building the document, after the apply has put the
    // real switch in place of the wish.
    in.getProfile = [&seen](GetProfileRequest request) -> QCoro::Task<Json> {
        seen = request.patchConfig.tun.enable;
        co_return fixtureDocument();
    };
    EXPECT_EQ(apply(std::move(in)).outcome, ConfigApplyOutcome::appliedLegacy);
    EXPECT_TRUE(adminAskedFor) << "the rights are asked for the wish";
    EXPECT_EQ(seen, false);
}

// The stored setting has effect only while signed out. While signed in, a stored open is written
// as close, and a stored close stays as it is.
TEST_F(ConfigApplyTest, ASignedInAccountsDocumentKeepsTheControlApiClosedWhateverIsStored)
{
    struct Case
    {
        bool signedIn;
        ExternalControllerStatus stored;
        ExternalControllerStatus written;
    };
    const Case cases[] = {
        {true, ExternalControllerStatus::open, ExternalControllerStatus::close},
        {true, ExternalControllerStatus::close, ExternalControllerStatus::close},
        {false, ExternalControllerStatus::open, ExternalControllerStatus::open},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signedIn);
        SetupConfigInputs in = inputs();
        in.patchConfig.externalController = c.stored;
        in.isAuthenticated = [signedIn = c.signedIn] { return signedIn; };
        std::optional<ExternalControllerStatus> seen;
        // Reads the value handed to the document builder, which is the one that counts; the stored
        // setting itself is not what is checked.
        in.getProfile = [&seen](GetProfileRequest request) -> QCoro::Task<Json> {
            seen = request.patchConfig.externalController;
            co_return fixtureDocument();
        };
        EXPECT_EQ(apply(std::move(in)).outcome, ConfigApplyOutcome::appliedLegacy);
        EXPECT_EQ(seen, c.written);
    }
}

TEST_F(ConfigApplyTest, TheGroupsRefreshFollowsTheApplyAwaitedOrNot)
{
    ProviderContainer container;
    Debouncer debouncer;
    GroupsRefresh groups(container, *client, health, debouncer);
    const ScopedOverride<GroupsRefresh *> use(installedGroupsRefresh(), &groups);
    // The peer reports one group, "G", without members, and no providers. That is enough to see
    // whether a refresh reached the provider.
    core.setReply(ActionMethod::getProxies,
                  Json::parse(R"({"all":["G"],"proxies":{"G":{"name":"G","type":"Selector","all":[]}}})"));
    core.setReply(ActionMethod::getExternalProviders, Json(""));
    for (const bool awaited : {true, false}) {
        SCOPED_TRACE(awaited);
        container.set(groupsProvider, QList<Group>());
        qint64 generation = 0;
        test::runTaskWithFakeClock(*clock, setupConfig(inputs(), generation, groupsRefreshAfterApply("L7", awaited)));
        // An awaited refresh must have filled the groups when setupConfig returns, so no wait is
        // allowed there. The background one gets time to arrive.
        if (!awaited)
            ASSERT_TRUE(test::waitUntil([&] { return !container.read(groupsProvider).isEmpty(); }));
        ASSERT_EQ(container.read(groupsProvider).size(), 1);
        EXPECT_EQ(container.read(groupsProvider)[0].name, "G");
    }
}

TEST_F(ConfigApplyTest, CoreErrorIsThrownWithItsTextAndTheOwnedFileIsDeleted)
{
    // Long on purpose: the error must hold all 500 characters of the core's reply, uncut.
    answer = QString(500, QLatin1Char('x'));
    const std::exception_ptr failure = applyFailure(inputs());
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const SetupConfigCoreError &error) {
        EXPECT_EQ(error.reply, *answer);
    } catch (...) {
        FAIL() << "unexpected failure " << exceptionText(failure).toStdString();
    }
    const ApplyFailureNotice notice = applyErrorNoticeFor(failure, ApplyPresenter::inner);
    EXPECT_EQ(notice.voice, ApplyNoticeVoice::speak);
    // The user sees a general sentence with a retry, and none of the core's text; that stays in
    // the exception.
    EXPECT_EQ(notice.message, QStringLiteral("线路配置未能应用,请稍后重试"));
    EXPECT_TRUE(notice.retry);
    // The file may be removed after the failure has already been reported, so its absence is
    // waited for. The setup state, in contrast, stays set after a core error.
    EXPECT_TRUE(test::waitUntil([] { return !QFile::exists(configYamlPath()); }));
    EXPECT_TRUE(globalState().lastSetupState);
}

TEST_F(ConfigApplyTest, SilentCoreTimesOutAndKeepsTheNewSetupState)
{
    answer.reset();
    const std::exception_ptr failure = applyFailure(inputs());
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutError &error) {
        // A missing answer is reported as a timeout of its own kind, separate from an error the
        // core sends, and the user gets a different message for it.
        EXPECT_EQ(error.message, QStringLiteral("setupConfig IPC null/timeout — likely core hung or socket race"));
    } catch (...) {
        FAIL() << "unexpected failure " << exceptionText(failure).toStdString();
    }
    EXPECT_EQ(applyErrorNoticeFor(failure, ApplyPresenter::inner).message,
              QStringLiteral("线路配置应用超时,请稍后重试"));
    // The request did go out, so the new state is kept. That differs from a lease lost before
    // sending, which leaves the earlier state in place.
    ASSERT_TRUE(globalState().lastSetupState);
    EXPECT_EQ(globalState().lastSetupState->profileId, kApplyProfileId);
}

// Loses the lease at one stage after another and expects the apply to stop at the next check, with
// a reason naming that stage. No row may reach the core, and after each the earlier setup state
// must be in place.
TEST_F(ConfigApplyTest, LostLeaseStopsAtThatStageAndRestoresTheSetupState)
{
    struct Case
    {
        const char *stage;
        const char *reason;
        bool restoresSetupState;
    };
    const Case cases[] = {
        {"entry", "startup-attempt-superseded-setup-entry", false},
        {"download", "startup-attempt-superseded-after-profile-copy", false},
        {"admin", "startup-attempt-superseded-after-request-admin", false},
        {"setup-state", "startup-attempt-superseded-after-setup-state", false},
        {"profile-read", "startup-attempt-superseded-after-profile-read", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        // Id 1 stands for the state of an earlier apply. Finding 4242 there afterwards would mean
        // that an abandoned apply had left its mark.
        SetupState previous;
        previous.profileId = 1;
        globalState().lastSetupState = previous;
        authority.token = 1;
        SetupConfigInputs in = inputs(true);
        const QString stage = QString::fromLatin1(c.stage);
        // Raises the token only when the stage passed in is the one this row is about. The
        // callbacks take copies of it, so each can call it from its own stage.
        auto lose = [this, stage](const char *here) {
            if (stage == QLatin1String(here))
                authority.token = 2;
        };
        // The inputs above already bound the lease to token 1, so raising the token here loses it
        // before the apply has begun.
        lose("entry");
        // Signed out, because otherwise the download callback would not be called and the
        // "download" row could never lose its lease.
        in.isAuthenticated = [] { return false; };
        in.downloadProfileIfMissing = [lose](qint64) -> QCoro::Task<std::optional<Profile>> {
            lose("download");
            co_return std::nullopt;
        };
        in.requestAdminAtStartup = [lose](bool) -> QCoro::Task<bool> {
            lose("admin");
            co_return true;
        };
        in.setupState = [lose](std::optional<qint64> id) -> QCoro::Task<SetupState> {
            lose("setup-state");
            SetupState s;
            s.profileId = id;
            co_return s;
        };
        in.getProfile = [lose](GetProfileRequest) -> QCoro::Task<Json> {
            lose("profile-read");
            co_return fixtureDocument();
        };
        const ConfigApplyReceipt receipt = apply(std::move(in));
        EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::superseded);
        EXPECT_EQ(receipt.reason, QString::fromLatin1(c.reason));
        ASSERT_TRUE(globalState().lastSetupState);
        // In the "profile-read" row the apply has already moved on to the new setup state when the
        // lease is lost, so finding 1 means it was put back.
        EXPECT_EQ(globalState().lastSetupState->profileId, 1);
    }
    EXPECT_TRUE(sent.isEmpty());

    // Counter-check: with a lease that holds, the same kind of inputs go through, so the rows
    // above failed because of the lease.
    authority.token = 1;
    EXPECT_EQ(apply(inputs(true)).outcome, ConfigApplyOutcome::appliedLegacy);
}

// A profile the list does not hold has no setup state to look up.
TEST_F(ConfigApplyTest, TheSetupStateIsLookedUpOnlyForAListedProfile)
{
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "listed" : "not listed");
        SetupConfigInputs in = inputs();
        QList<std::optional<qint64>> asked;
        in.isListedProfile = [listed](qint64 id) { return listed && id == kApplyProfileId; };
        in.setupState = [&asked](std::optional<qint64> id) -> QCoro::Task<SetupState> {
            asked.append(id);
            SetupState s;
            s.profileId = id;
            co_return s;
        };
        apply(std::move(in));
        // Exactly one lookup is expected in both cases. For an unlisted profile it still takes
        // place, but without an id.
        EXPECT_EQ(asked, QList<std::optional<qint64>>{listed ? std::optional<qint64>(kApplyProfileId) : std::nullopt});
    }
}

// The missing-profile download belongs to the signed-out apply only.
TEST_F(ConfigApplyTest, TheProfileCopyDownloadsOnlyWhileSignedOut)
{
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        SetupConfigInputs in = inputs();
        QList<qint64> asked;
        in.isAuthenticated = [signedIn] { return signedIn; };
        in.downloadProfileIfMissing = [&asked](qint64 id) -> QCoro::Task<std::optional<Profile>> {
            asked.append(id);
            co_return std::nullopt;
        };
        EXPECT_EQ(apply(std::move(in)).outcome, ConfigApplyOutcome::appliedLegacy);
        // Signed out, the callback is asked once, for the profile being applied; signed in, not at
        // all. Since it returns no profile and the apply still succeeds, an empty answer is no
        // reason to stop.
        EXPECT_EQ(asked, signedIn ? QList<qint64>{} : QList<qint64>{kApplyProfileId});
    }
}

TEST_F(ConfigApplyTest, AuthChangeBeforeTheSendGivesNotAppliedAndCleansUpTheFile)
{
    SetupConfigInputs in = inputs();
    bool downloaded = false;
    in.downloadProfileIfMissing = [&downloaded](qint64) -> QCoro::Task<std::optional<Profile>> {
        downloaded = true;
        co_return std::nullopt;
    };
    // The account changes while the fixed file is written.
    in.isAuthOwnerCurrent = [this](qint64 gen) {
        // The check is asked at several points. Tying the switch to the file's existence makes the
        // earlier ones pass and the first one after the file is written fail, when 8 no longer
        // equals the 7 in the inputs.
        if (QFile::exists(configYamlPath()))
            authGen = 8;
        return gen == authGen;
    };
    const ConfigApplyReceipt receipt = apply(std::move(in));
    EXPECT_EQ(receipt.outcome, ConfigApplyOutcome::notApplied);
    // The reason names the check after preparation. The request was not sent, and the file already
    // written is removed all the same.
    EXPECT_EQ(receipt.reason, QStringLiteral("auth-owner-lost-after-handoff-prepare"));
    EXPECT_FALSE(downloaded);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(test::waitUntil([] { return !QFile::exists(configYamlPath()); }));
}

// Each write gets an owner number and the newest owner holds the file. This keeps the clean-up of
// an older apply from deleting what a newer one has just written.
TEST_F(ConfigApplyTest, OnlyTheLatestWriterDeletesTheFixedFile)
{
    const qint64 older = test::runTaskWithFakeClock(*clock, writeFixedConfig(store, QStringLiteral("a: 1\n")));
    const qint64 newer = test::runTaskWithFakeClock(*clock, writeFixedConfig(store, QStringLiteral("a: 2\n")));
    // Reports done although it removed nothing: for the older writer there is nothing left to do.
    // File and owner stay with the newer write.
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, deleteFixedConfigIfOwner(store, older)), FixedOpOutcome::done);
    EXPECT_TRUE(QFile::exists(configYamlPath()));
    EXPECT_EQ(store.fixedWriteOwner(), newer);
    // Zero is the mark for no owner, so it must not match a file that someone owns.
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, deleteFixedConfigIfOwner(store, 0)), FixedOpOutcome::done);
    EXPECT_TRUE(QFile::exists(configYamlPath()));
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, deleteFixedConfigIfOwner(store, newer)), FixedOpOutcome::done);
    EXPECT_FALSE(QFile::exists(configYamlPath()));
}

TEST_F(ConfigApplyTest, AStagingWriteOverItsBudgetAbortsBeforeTheCoreIsCalled)
{
    // Something ahead in the lane holds it for a minute.
    auto blocker = runInHandoffLane(
        store, []() -> QCoro::Task<void> { co_await bw::clock().sleep(60000); }, QStringLiteral("blocker"), 120000);
    // The staging write queues behind the blocker, and its limit runs out before the blocker's
    // 60000 are over. The blocker itself was given 120000 and does not time out.
    const std::exception_ptr failure = applyFailure(inputs());
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), HandoffStagingTimeoutException);
    EXPECT_TRUE(sent.isEmpty());
    // SetUp left no setup state, and a staging failure must not leave a new one: the core never
    // heard of this document.
    EXPECT_FALSE(globalState().lastSetupState);
    EXPECT_EQ(applyErrorNoticeFor(failure, ApplyPresenter::inner).message,
              QStringLiteral("线路配置这次没能准备好,请稍后重试"));
    // The blocker is still in the lane. It is run to its end here because it uses the store, which
    // is destroyed with the fixture.
    test::runTaskWithFakeClock(*clock, std::move(blocker));
}

// Shows how the presenter shares out the notices: outerAll silences both failures tried here,
// outerTimeoutOnly silences the timeout but lets a core error speak, so that no failure is
// announced twice.
TEST(ApplyErrorNotice, PresenterDecidesWhoSpeaks)
{
    const auto timeout =
        std::make_exception_ptr(TimeoutError(QStringLiteral("t"), std::chrono::milliseconds(30000)));
    const auto other = std::make_exception_ptr(SetupConfigCoreError(QStringLiteral("bad")));
    const auto ownerLost = std::make_exception_ptr(HandoffOwnerLostException(QStringLiteral("x")));
    EXPECT_EQ(applyErrorNoticeFor(timeout, ApplyPresenter::outerAll).voice, ApplyNoticeVoice::silent);
    EXPECT_EQ(applyErrorNoticeFor(other, ApplyPresenter::outerAll).voice, ApplyNoticeVoice::silent);
    EXPECT_EQ(applyErrorNoticeFor(timeout, ApplyPresenter::outerTimeoutOnly).voice, ApplyNoticeVoice::silent);
    EXPECT_EQ(applyErrorNoticeFor(other, ApplyPresenter::outerTimeoutOnly).voice, ApplyNoticeVoice::speak);
    // A lost owner is silent even for inner, the presenter that speaks for core errors and
    // timeouts.
    EXPECT_EQ(applyErrorNoticeFor(ownerLost, ApplyPresenter::inner).voice, ApplyNoticeVoice::silent);
}

TEST(LatestValueRunner, ABurstWhileOneRunsRunsOnlyTheNewestNext)
{
    test::ScopedFakeClock clock;
    QList<int> ran;
    LatestValueRunner<int> runner([&ran](int value) -> QCoro::Task<void> {
        // Keeps the first value busy while the other two are submitted.
        co_await bw::clock().sleep(10);
        ran.append(value);
    });
    runner.submit(1);
    runner.submit(2);
    runner.submit(3);
    // Checks the runner every 5 on the fake clock until it is idle, so the list is read only after
    // the last value has run.
    auto idle = [&runner]() -> QCoro::Task<bool> {
        while (runner.draining())
            co_await bw::clock().sleep(5);
        co_return true;
    };
    test::runTaskWithFakeClock(*clock, idle());
    // While 1 runs, 2 is waiting; 3 then takes its place, so 2 never runs. The value already
    // running is not broken off.
    EXPECT_EQ(ran, (QList<int>{1, 3}));
}

// Owners are told apart by address alone, so two plain ints are enough. An owner must be opened
// before a restart can be deferred to it, and may not be opened again while it is open.
TEST(RestartHandoffRegistry, OwnersOpenOnceAndOnlyOpenOwnersStartDeferredApplies)
{
    RestartHandoffRegistry registry;
    int owner = 0;
    int stranger = 0;
    int started = 0;
    auto start = [&started] {
        ++started;
        return RestartHandoffRegistry::Receipt();
    };
    registry.openRestartHandoffOwner(&owner);
    try {
        registry.openRestartHandoffOwner(&owner);
        FAIL() << "opened twice";
    } catch (const std::logic_error &error) {
        EXPECT_STREQ(error.what(), "restart handoff owner already open");
    }
    // For an unknown owner the call returns false without calling the start function. The caller
    // thereby knows that nothing was begun on its behalf.
    EXPECT_FALSE(registry.addRestartHandoff(&stranger, start));
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(registry.addRestartHandoff(&owner, start));
    // The start function is called while the hand-off is being added, not later when the receipts
    // are taken.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(registry.takeRestartHandoffs(&owner).size(), 1);
    // Taking hands over the list and leaves it empty, so the same receipt cannot be collected
    // twice.
    EXPECT_TRUE(registry.takeRestartHandoffs(&owner).isEmpty());
}

} // namespace
