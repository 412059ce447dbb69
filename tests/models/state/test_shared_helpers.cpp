// Loading indicators on the fake clock, the apply-outcome texts, firstNonBlank
// and the notices of the global state.

#include "core/app_state_ops.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/loading_indicators.h"
#include "models/state/shared_helpers.h"
#include "models/records/vault_outcomes.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;

TEST(LoadingIndicators, AShortRunStaysShownForASecondAndANewRunExtendsIt)
{
    test::ScopedFakeClock clock;
    ProviderContainer c;
    LoadingIndicators loading(c);
    const auto &flag = loadingProvider(LoadingTag::profiles);

    loading.startLoading(LoadingTag::profiles);
    EXPECT_TRUE(c.read(flag));
    clock->advance(100);
    loading.endLoading(LoadingTag::profiles);
    EXPECT_TRUE(c.read(flag));
    clock->advance(899);
    EXPECT_TRUE(c.read(flag));
    clock->advance(1);
    EXPECT_FALSE(c.read(flag));

    // A second run 500 ms into the first keeps it on until a second after it began.
    loading.startLoading(LoadingTag::profiles);
    clock->advance(100);
    loading.endLoading(LoadingTag::profiles);
    clock->advance(400);
    loading.startLoading(LoadingTag::profiles);
    clock->advance(100);
    loading.endLoading(LoadingTag::profiles);
    clock->advance(500);
    EXPECT_TRUE(c.read(flag)) << "the first run's reset must not end the second";
    clock->advance(399);
    EXPECT_TRUE(c.read(flag));
    clock->advance(1);
    EXPECT_FALSE(c.read(flag));

    // A run longer than a second goes off at once; other tags and no tag are untouched.
    loading.startLoading(LoadingTag::proxies);
    clock->advance(1500);
    loading.endLoading(LoadingTag::proxies);
    EXPECT_FALSE(c.read(loadingProvider(LoadingTag::proxies)));
    loading.startLoading(std::nullopt);
    EXPECT_FALSE(c.read(flag));
}

TEST(ApplyOutcomeTexts, DescribeApplyFailureGivesItsFourTexts)
{
    const struct
    {
        const char *name;
        std::exception_ptr error;
        QString text;
    } rows[] = {
        {"owner lost", std::make_exception_ptr(ProfileWriteOwnerLostException(QStringLiteral("save"))),
         QStringLiteral("会话已切换")},
        {"validation unavailable", std::make_exception_ptr(SecureProfileValidationUnavailableException(3)),
         QStringLiteral("安全配置校验暂不可用，已保留原有配置，请稍后重试")},
        {"time-out", std::make_exception_ptr(TimeoutError(QStringLiteral("validateConfig"), std::chrono::seconds(10))),
         QStringLiteral("配置加载较慢，请稍后点击下方「重试」")},
        {"other", std::make_exception_ptr(std::runtime_error("bad yaml")), QStringLiteral("配置注入失败: bad yaml")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describeApplyFailure(row.error), row.text);
    }
}

TEST(ApplyOutcomeTexts, DescribeReapplyFailureLogsAndGivesItsFiveTexts)
{
    const struct
    {
        const char *name;
        std::exception_ptr error;
        QString text;
    } rows[] = {
        {"owner lost", std::make_exception_ptr(ProfileWriteOwnerLostException(QStringLiteral("reapply"))),
         QStringLiteral("会话已切换")},
        {"validation unavailable", std::make_exception_ptr(SecureProfileValidationUnavailableException(3)),
         QStringLiteral("安全配置校验暂不可用，已保留原有配置，请稍后重试")},
        {"missing secret", std::make_exception_ptr(StateError(QStringLiteral("CONFIG_SECRET is not set"))),
         QStringLiteral("客户端打包配置异常，请联系客服")},
        {"other state error", std::make_exception_ptr(StateError(QStringLiteral("closed"))),
         QStringLiteral("本地重新应用失败: Bad state: closed")},
        {"time-out", std::make_exception_ptr(TimeoutError(QStringLiteral("validateConfig"), std::chrono::seconds(10))),
         QStringLiteral("配置加载较慢，请稍后再试")},
        {"other", std::make_exception_ptr(std::runtime_error("bad yaml")), QStringLiteral("本地重新应用失败: bad yaml")},
    };
    const test::TempAppRoot root;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture logs;
        EXPECT_EQ(describeReapplyFailure(row.error, QStringLiteral("#0 reapply")), row.text);
        ASSERT_EQ(logs.lines.size(), 1);
        EXPECT_TRUE(logs.lines[0].startsWith(QStringLiteral("[APP] [reapply] failed: ")));
        EXPECT_TRUE(logs.lines[0].endsWith(QStringLiteral("\n#0 reapply")));
    }
}

TEST(ApplyOutcomeTexts, ObservationsOfAnApply)
{
    using O = ConfigApplyOutcome;
    using A = ApplyObservation;
    const std::pair<O, A> rows[] = {{O::appliedHandoff, A::applied},
                                    {O::appliedLegacy, A::applied},
                                    {O::superseded, A::applied},
                                    {O::indeterminate, A::indeterminate},
                                    {O::notApplied, A::notApplied}};
    for (const auto &[outcome, observation] : rows) {
        ConfigApplyReceipt r;
        r.outcome = outcome;
        EXPECT_EQ(applyObservationOf(r), observation);
    }
    EXPECT_TRUE(observationCountsAsApplied(A::applied));
    EXPECT_TRUE(observationCountsAsApplied(A::notObserved));
    EXPECT_FALSE(observationCountsAsApplied(A::indeterminate));
    EXPECT_FALSE(observationCountsAsApplied(A::notApplied));
}

TEST(FirstNonBlank, SkipsAbsentAndBlankValuesAndTrims)
{
    EXPECT_EQ(firstNonBlank(QStringLiteral(" "), {std::nullopt, QStringLiteral("  "), QStringLiteral(" a ")}),
              QStringLiteral("a"));
    EXPECT_EQ(firstNonBlank(QStringLiteral(" v "), {QStringLiteral("a")}), QStringLiteral("v"));
    EXPECT_EQ(firstNonBlank(std::nullopt, {QStringLiteral(" "), std::nullopt}), QString());
    EXPECT_EQ(firstNonBlank(std::nullopt), QString());
}

TEST(GlobalStateNotices, NeedANavigatorAndAText)
{
    GlobalState g;
    QList<QString> shown;
    QObject::connect(&g, &GlobalState::noticeRequested,
                     [&](const QString &id, const QString &text, const QString &, int ms) {
                         EXPECT_EQ(ms, 3000);
                         shown.append(text);
                         g.triggerNoticeAction(id);
                     });
    g.showNotifier(QStringLiteral("before the window"), std::nullopt, true);
    QObject navigator;
    g.setNavigator(&navigator);
    g.showNotifier(QString());
    int ran = 0;
    g.showNotifier(QStringLiteral("saved"), MessageActionState{QStringLiteral("undo"), Callback<void()>([&] { ++ran; })},
                   true);
    EXPECT_EQ(shown, QList<QString>{"saved"});
    EXPECT_EQ(ran, 1);
}

TEST(GlobalStateNotices, TheMessageDialogAnswersByButtonOrNothing)
{
    GlobalState g;
    std::optional<std::optional<bool>> answer;
    g.showMessage(QStringLiteral("no window"), [&](std::optional<bool> a) { answer = a; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);

    QObject navigator;
    g.setNavigator(&navigator);
    QList<int> ids;
    QString title;
    QObject::connect(&g, &GlobalState::messageRequested,
                     [&](int id, const QString &t, const QString &, bool, bool) {
                         ids.append(id);
                         title = t;
                     });
    QList<std::optional<bool>> answers;
    for (int i = 0; i < 3; ++i)
        g.showMessage(QStringLiteral("sure?"), [&](std::optional<bool> a) { answers.append(a); });
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(title, GlobalState::tipTitle());
    g.answerMessage(ids[0], true);
    g.answerMessage(ids[1], false);
    g.answerMessage(ids[2], QVariant());
    g.answerMessage(ids[2], true); // already settled
    EXPECT_EQ(answers, (QList<std::optional<bool>>{true, false, std::nullopt}));
}

TEST(AppStateOps, RemoveProfileDropsItAtOnceAndStillDeletesTheRow)
{
    ProviderContainer c;
    Profile a;
    a.id = 1;
    Profile b;
    b.id = 2;
    c.set(profilesProvider, QList<Profile>{a, b});
    test::MemoryProfileStore store;
    removeProfile(c, store, 1);
    EXPECT_EQ(c.read(profilesProvider), QList<Profile>{b});
    removeProfile(c, store, 9);
    EXPECT_EQ(c.read(profilesProvider), QList<Profile>{b});
    test::waitUntil([&] { return store.calls.count(QStringLiteral("deleteProfile")) == 2; });
    EXPECT_EQ(store.calls.count(QStringLiteral("deleteProfile")), 2);
}

TEST(AppStateOps, AReplacedProfileIsPublishedAtOnceAndItsRowStored)
{
    ProviderContainer c;
    Profile a;
    a.id = 1;
    Profile b;
    b.id = 2;
    c.set(profilesProvider, QList<Profile>{a, b});
    test::MemoryProfileStore store;
    Profile fresh = a;
    fresh.label = QStringLiteral("fresh");
    auto stored = replaceProfileInList(c, store, fresh);
    EXPECT_EQ(c.read(profilesProvider), (QList<Profile>{fresh, b})) << "published before the row lands";
    EXPECT_TRUE(test::runTask(std::move(stored)).hasValue());
    EXPECT_EQ(store.calls.count(QStringLiteral("upsertProfile")), 1);
}

TEST(AppStateOps, TheDebouncedApplyIsSilentAndTakesTheLastForce)
{
    test::ScopedFakeClock clock;
    Debouncer d;
    QList<std::pair<bool, bool>> calls;
    auto apply = [&](bool silence, bool force) { calls.append({silence, force}); };
    applyProfileDebounced(d, apply, true);
    clock->advance(300);
    applyProfileDebounced(d, apply);
    clock->advance(599);
    EXPECT_TRUE(calls.isEmpty());
    clock->advance(1);
    EXPECT_EQ(calls, (QList<std::pair<bool, bool>>{{true, false}}));
}

} // namespace
