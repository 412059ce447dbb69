// The upgrade banner in a real (offscreen) window: hiding it for this
// launch, and the busy forms while an action runs (the retry button turns
// into its ring box, the download button is disabled).
//
// With BW_SCREENSHOT_DIR set, pictures of the three outcomes are saved there.

#include "platform/one_shot.h"
#include "support/qml_window.h"
#include "update/pending_upgrade_service.h"
#include "update/update_qml.h"
#include "support/build_paths.h"

namespace bw {
namespace {

using test::waitUntil;

// Holds each check until the test completes `release`, so the busy look lasts as long as the test
// needs. Once released, the check finds 2.1.0 and the page opens, and the action ends without a
// failure.
class HeldUpgradeService final : public PendingUpgradeService
{
public:
    QCoro::Task<std::optional<UpdateInfo>> forceCheck() override
    {
        auto gate = release;
        co_await gate;
        co_return UpdateInfo{.version = QStringLiteral("2.1.0"), .updateType = QStringLiteral("optional")};
    }
    QCoro::Task<bool> openFallbackPage(UpdateInfo) override { co_return true; }
    OneShot<bool> release;
};

// The banner sits in a Column, which places items by their height, so a hidden banner has to
// shrink to 0 to give its room back.
const char *const kBannerWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 420; height: 220; visible: true
        Column {
            x: 16; y: 16; width: parent.width - 32
            UpgradeOutcomeBanner { objectName: "banner"; width: parent.width }
        }
    }
)";

class UpgradeBannerQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types must be registered before open() loads the QML that uses them.
        registerUpdateQmlTypes();
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
    }
    void open(UpdateOutcomeMarker outcome)
    {
        // The outcome is set before the window loads, so the banner is created with it already in
        // place.
        service.setOutcome(std::move(outcome));
        ASSERT_TRUE(qml.load(QString::fromLatin1(kBannerWindow)));
        qml.frame();
    }
    bool enabled(const char *name) const { return qml.item(QString::fromLatin1(name))->isEnabled(); }

    HeldUpgradeService service;
    const ScopedOverride<PendingUpgradeService *> useService{installedPendingUpgradeService(), &service};
    // Declared last and so destroyed first: the window and its banner are gone before the override
    // and the service they use.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(UpgradeBannerQmlTest, TheCloseButtonHidesTheBannerAndItsRoom)
{
    // Three purges is the lowest count that brings up the purge line, which is checked below.
    open(UpdateOutcomeMarker{PendingUpgradeStatus::staleMarker, {}, 0, 3});
    ASSERT_TRUE(qml.shown("upgradeOutcomeCard"));
    EXPECT_TRUE(qml.shown("upgradeOutcomePurgeLine"));
    EXPECT_GT(qml.item("banner")->height(), 0);
    ASSERT_TRUE(qml.click("upgradeOutcomeHide"));
    ASSERT_TRUE(waitUntil([&] { return !qml.shown("upgradeOutcomeCard"); }));
    EXPECT_EQ(qml.item("banner")->height(), 0);
}

TEST_F(UpgradeBannerQmlTest, WhileBusyTheRetryIsARingAndTheDownloadIsDisabled)
{
    open(UpdateOutcomeMarker{PendingUpgradeStatus::failedOnce, QStringLiteral("2.1.0"), 1, 0});
    EXPECT_EQ(qml.item("upgradeOutcomePrimary")->property("text").toString(), "立即重试");
    EXPECT_FALSE(qml.shown("upgradeOutcomePrimaryBusy"));
    // The download button is tapped, yet the ring appears in the retry's place: the busy form
    // follows the banner's state, not the button that was pressed.
    ASSERT_TRUE(qml.click("upgradeOutcomeSecondary"));
    ASSERT_TRUE(waitUntil([&] { return qml.shown("upgradeOutcomePrimaryBusy"); }));
    EXPECT_FALSE(qml.shown("upgradeOutcomePrimary"));
    QQuickItem *ring = qml.item("upgradeOutcomePrimaryBusy");
    EXPECT_EQ(ring->width(), 96);
    EXPECT_EQ(ring->height(), 32);
    // The download button stays visible while busy and is merely disabled, whereas the retry
    // button is replaced.
    EXPECT_TRUE(qml.shown("upgradeOutcomeSecondary"));
    EXPECT_FALSE(enabled("upgradeOutcomeSecondary"));
    qml.saveShot("upgrade_banner_busy.png");

    // Ends the held check. The action then runs to its end, and both buttons return to their
    // normal form.
    service.release.complete(true);
    ASSERT_TRUE(waitUntil([&] { return qml.shown("upgradeOutcomePrimary"); }));
    EXPECT_TRUE(enabled("upgradeOutcomeSecondary"));
    EXPECT_FALSE(qml.shown("upgradeOutcomePrimaryBusy"));
}

TEST_F(UpgradeBannerQmlTest, PicturesOfTheThreeOutcomes)
{
    if (qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "only with BW_SCREENSHOT_DIR";
    const std::pair<UpdateOutcomeMarker, const char *> shots[] = {
        {{PendingUpgradeStatus::failedOnce, QStringLiteral("2.1.0"), 1, 0}, "upgrade_banner_failed_once.png"},
        {{PendingUpgradeStatus::breakerTripped, QStringLiteral("2.1.0"), 4, 3}, "upgrade_banner_breaker.png"},
        {{PendingUpgradeStatus::staleMarker, {}, 0, 0}, "upgrade_banner_stale.png"},
    };
    for (const auto &[outcome, name] : shots) {
        // Each picture sets its outcome and loads the window anew, so nothing carries over from
        // the card before it.
        open(outcome);
        qml.saveShot(QString::fromLatin1(name));
    }
}

} // namespace
} // namespace bw
