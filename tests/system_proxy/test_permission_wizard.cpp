// The permission wizard's ladder over doubles of the authorisation calls and
// the prompt: which step ends it, what it stores, what it tells the user, and
// on which paths the administrator state is refreshed.

#include "models/records/app_log.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "system_proxy/permission_wizard.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace bw;
using namespace bw::test;

namespace {

// A store whose every read fails.
class UnreadableStore final : public Preferences
{
public:
    bool contains(const QString &) const override { throw std::runtime_error("unreadable"); }
    QStringList keys() const override { throw std::runtime_error("unreadable"); }
    std::optional<QString> getString(const QString &) const override { throw std::runtime_error("unreadable"); }
    std::optional<qint64> getInt(const QString &) const override { throw std::runtime_error("unreadable"); }
    std::optional<double> getDouble(const QString &) const override { throw std::runtime_error("unreadable"); }
    std::optional<bool> getBool(const QString &) const override { throw std::runtime_error("unreadable"); }
    std::optional<QStringList> getStringList(const QString &) const override { throw std::runtime_error("unreadable"); }
    // setString throws while the other writers return false, so a caller meets both ways in which
    // a write can fail. ReadingFailuresErTowardsNotAsking relies on the throw: marking a reason
    // has to swallow it and log.
    bool setString(const QString &, const QString &) override { throw std::runtime_error("unwritable"); }
    bool setInt(const QString &, qint64) override { return false; }
    bool setDouble(const QString &, double) override { return false; }
    bool setBool(const QString &, bool) override { return false; }
    bool setStringList(const QString &, const QStringList &) override { return false; }
    bool remove(const QString &) override { return false; }
};

// How a double answers; a thrown call is "throws".
struct Machine
{
    std::optional<bool> badLocation = false; // none: throws
    std::optional<bool> authorisedBefore = false; // none: throws
    // Drives two answers at once: authorizeCore returns success or error from it, and a check made
    // after the authorisation reads it too, so a row cannot make the call and the check disagree.
    bool authorisedAfter = false;
    bool modalOpen = false;
    bool context = true;
    // Empty means the prompt closed without a choice, which the ladder ends as cancelled.
    std::optional<priv::WizardChoice> choice;
    bool choiceThrows = false;
};

class PermissionWizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        // The sink captures this fixture, so TearDown has to empty it before the fixture is
        // destroyed.
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        // The flag is reached through a reference that outlives one test, so it is lowered both
        // here and in TearDown; left up, it would make the next run return blocked.
        permissionWizardShowing() = false;
    }
    void TearDown() override
    {
        setAppLogListSink({});
        permissionWizardShowing() = false;
    }

    // The coroutine doubles append their name to calls before they answer or throw, so the joined
    // list shows the order of the steps, failed ones included. The lambdas read machine when they
    // run, which lets a row be set at the last moment.
    PermissionWizardHooks hooks()
    {
        PermissionWizardHooks h;
        h.resolveBadLocation = [this]() -> QCoro::Task<bool> {
            calls.append(QStringLiteral("location"));
            // The co_return below makes this lambda a coroutine, so the exception is kept in the
            // task and comes out where the task is awaited, not at the call itself.
            if (!machine.badLocation)
                throw std::runtime_error("probe broke");
            co_return *machine.badLocation;
        };
        h.isCoreAuthorized = [this]() -> QCoro::Task<bool> {
            calls.append(QStringLiteral("check"));
            // The same hook serves the check before the prompt and the one after authorising, told
            // apart by whether authorize is already in calls. With authorisedBefore false and
            // authorisedAfter true it answers false first and true second. calls must therefore be
            // cleared between rows.
            const bool afterPrompt = calls.contains(QStringLiteral("authorize"));
            if (!afterPrompt && !machine.authorisedBefore)
                throw std::runtime_error("stat broke");
            // authorisedBefore is dereferenced just when no authorisation ran, and in that case
            // the test above has already thrown for an empty value.
            co_return afterPrompt ? machine.authorisedAfter : *machine.authorisedBefore;
        };
        h.authorizeCore = [this]() -> QCoro::Task<AuthorizeResult> {
            calls.append(QStringLiteral("authorize"));
            co_return machine.authorisedAfter ? AuthorizeResult::success : AuthorizeResult::error;
        };
        h.isAnotherModalShown = [this] { return machine.modalOpen; };
        h.hasContext = [this] { return machine.context; };
        h.askChoice = [this]() -> QCoro::Task<std::optional<priv::WizardChoice>> {
            calls.append(QStringLiteral("prompt"));
            showingWhilePrompted = permissionWizardShowing();
            if (machine.choiceThrows)
                throw std::runtime_error("dialog broke");
            co_return machine.choice;
        };
        h.refreshIsAdmin = [this]() -> QCoro::Task<void> {
            calls.append(QStringLiteral("refresh"));
            co_return;
        };
        h.notice = [this](const QString &text, int) { notices.append(text); };
        return h;
    }
    PermissionWizardResult run(bool forced) { return runTask(maybeShowPermissionWizard(hooks(), forced)); }
    // Joins reason and flag with a slash, a dash standing for a missing key. A reason of skipped
    // without the flag reads skipped/-, the older flag alone reads -/seen, and an untouched store
    // reads -/-.
    QString stored() const
    {
        const QString reason = prefs.getString(QString::fromLatin1(kPermissionWizardSeenReasonKey)).value_or(QStringLiteral("-"));
        const std::optional<bool> seen = prefs.getBool(QString::fromLatin1(kPermissionWizardSeenKey));
        return reason + QStringLiteral("/") + (seen ? (*seen ? QStringLiteral("seen") : QStringLiteral("unseen")) : QStringLiteral("-"));
    }
    bool logged(const QString &part) const
    {
        for (const QString &line : lines)
            if (line.contains(part))
                return true;
        return false;
    }

    MemoryPreferences prefs;
    // Declared after prefs, so it is destroyed first and the store it points to still exists at
    // that moment.
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    Machine machine;
    QStringList calls;
    QStringList notices;
    QStringList lines;
    bool showingWhilePrompted = false;
};

} // namespace

TEST_F(PermissionWizardTest, TheLadder)
{
    using C = priv::WizardChoice;
    using R = PermissionWizardResult;
    struct Case
    {
        const char *what;
        Machine machine;
        bool forced;
        // The word legacy writes just the boolean flag, and other text is stored as the reason;
        // empty leaves both keys absent.
        QString storedBefore; // "reason" or "legacy" or empty
        R outcome;
        QString stored;
        QString calls;
        QString notice;
        QString logPart;
    };
    // Fields a row leaves out keep the Machine defaults: healthy location, not authorised, no
    // modal, context present, prompt closed unanswered. In the row authorised at the prompt, the
    // first check gives false, the prompt gives authorize and the second check gives true, so the
    // run stores authorized/seen and ends with the refresh.
    const Case cases[] = {
        {"a disk image: nothing asked, nothing refreshed", {.badLocation = true}, true, {}, R::suppressedByGuard, "-/-",
         "location", {}, "skip: bad install location (read-only DMG / translocation; forced=true)"},
        {"a broken location probe counts as healthy", {.badLocation = std::nullopt, .choice = C::skip}, false, {},
         R::skipped, "skipped/seen", "location,check,prompt,refresh", {}, "resolveBadLocation 异常，按健康处理"},
        {"already authorised: stored as such", {.authorisedBefore = true}, false, {}, R::alreadyAuthorized,
         "authorized/seen", "location,check,refresh", {}, "skip: already admin (markSeen=authorized, forced=false)"},
        {"a broken check counts as not authorised", {.authorisedBefore = std::nullopt, .choice = C::skip}, false, {},
         R::skipped, "skipped/seen", "location,check,prompt,refresh", {}, {}},
        {"a stored reason keeps it away", {}, false, "skipped", R::suppressedByGuard, "skipped/-",
         "location,check,refresh", {}, "skip: reason=skipped (banner is the path)"},
        {"so does the older seen flag alone", {}, false, "legacy", R::suppressedByGuard, "-/seen",
         "location,check,refresh", {}, "skip: legacy seen=true, reason unknown (banner is the path)"},
        {"the card's forced call asks again after a skip", {.choice = C::skip}, true, "skipped", R::skipped,
         "skipped/seen", "location,check,prompt,refresh", {}, {}},
        {"another dialog open: nothing stored, asked next launch", {.modalOpen = true}, false, {}, R::blocked, "-/-",
         "location,check,refresh", {}, "another modal on screen, defer to next launch (forced=false)"},
        {"the page is gone", {.context = false}, false, {}, R::blocked, "-/-", "location,check,refresh", {}, {}},
        {"closed without a choice", {}, false, {}, R::cancelled, "-/-", "location,check,prompt,refresh", {}, {}},
        {"skip", {.choice = C::skip}, false, {}, R::skipped, "skipped/seen", "location,check,prompt,refresh", {}, {}},
        {"authorised at the prompt", {.authorisedAfter = true, .choice = C::authorize}, false, {}, R::authorized,
         "authorized/seen", "location,check,prompt,authorize,check,refresh", "VPN 授权成功", {}},
        {"cancelled at the system's prompt: nothing stored", {.choice = C::authorize}, false, {}, R::cancelled, "-/-",
         "location,check,prompt,authorize,check,refresh", "授权未完成，启用 VPN 时会再次询问",
         "authorize failed: code=error, checkIsAdmin=false"},
        {"a dialog that throws ends cancelled", {.choiceThrows = true}, false, {}, R::cancelled, "-/-",
         "location,check,prompt,refresh", {}, "maybeShow exception: "},
    };
    // The rows share one fixture, so the keys, the recorders and the machine are put back by hand;
    // a reason kept from one row would suppress the prompt in the next unforced one.
    for (const Case &c : cases) {
        (void)prefs.remove(QString::fromLatin1(kPermissionWizardSeenKey));
        (void)prefs.remove(QString::fromLatin1(kPermissionWizardSeenReasonKey));
        if (c.storedBefore == QStringLiteral("legacy"))
            (void)prefs.setBool(QString::fromLatin1(kPermissionWizardSeenKey), true);
        else if (!c.storedBefore.isEmpty())
            (void)prefs.setString(QString::fromLatin1(kPermissionWizardSeenReasonKey), c.storedBefore);
        machine = c.machine;
        calls.clear();
        notices.clear();
        lines.clear();
        showingWhilePrompted = false;

        EXPECT_EQ(run(c.forced), c.outcome) << c.what;
        EXPECT_EQ(stored(), c.stored) << c.what;
        EXPECT_EQ(calls.join(u','), c.calls) << c.what;
        EXPECT_EQ(notices, c.notice.isEmpty() ? QStringList() : QStringList{c.notice}) << c.what;
        if (!c.logPart.isEmpty())
            EXPECT_TRUE(logged(c.logPart)) << c.what << "\n" << lines.join(u'\n').toStdString();
        if (calls.contains(QStringLiteral("prompt")))
            EXPECT_TRUE(showingWhilePrompted) << c.what;
        // Checked for all outcomes, the thrown dialog included: a flag left up would block later
        // wizards.
        EXPECT_FALSE(permissionWizardShowing()) << c.what;
    }
}

// Runs forced, so the flag is shown to outrank even the card's request, which does get past a
// stored reason.
TEST_F(PermissionWizardTest, AWizardOnScreenBlocksASecond)
{
    permissionWizardShowing() = true;
    EXPECT_EQ(run(true), PermissionWizardResult::blocked);
    EXPECT_TRUE(calls.isEmpty()) << "nothing probed, nothing refreshed";
    EXPECT_TRUE(permissionWizardShowing()) << "the first wizard still owns the flag";
}

TEST_F(PermissionWizardTest, ReadingFailuresErTowardsNotAsking)
{
    UnreadableStore broken;
    {
        // Shadows the fixture's store until the inner block ends; the checks after it read the
        // memory store again.
        const ScopedOverride<Preferences *> useBroken(installedPreferences(), &broken);
        // An unreadable flag reads as seen, while a missing one reads as unseen further down. With
        // the flag seen and no readable reason, the unforced run then ends as suppressed.
        EXPECT_TRUE(readWizardSeen());
        EXPECT_EQ(readWizardSeenReason(), std::nullopt);
        markWizardSeen(MacosPermissionWizardSeenReason::skipped);
        EXPECT_TRUE(logged(QStringLiteral("markSeen failed")));
        EXPECT_EQ(run(false), PermissionWizardResult::suppressedByGuard);
    }
    EXPECT_FALSE(readWizardSeen()) << "missing is not seen";
    (void)prefs.setString(QString::fromLatin1(kPermissionWizardSeenReasonKey), QStringLiteral("Skipped"));
    EXPECT_EQ(readWizardSeenReason(), std::nullopt) << "names match exactly";
    markWizardSeen(MacosPermissionWizardSeenReason::authorized);
    EXPECT_EQ(readWizardSeenReason(), MacosPermissionWizardSeenReason::authorized);
    EXPECT_TRUE(readWizardSeen());
}

TEST(PermissionWizardAnswer, OnlyTheTwoChoicesCount)
{
    EXPECT_EQ(wizardChoiceFromAnswer(QVariant(QStringLiteral("authorize"))), priv::WizardChoice::authorize);
    EXPECT_EQ(wizardChoiceFromAnswer(QVariant(QStringLiteral("skip"))), priv::WizardChoice::skip);
    // The other answers are no answer at all, an empty variant, a value that is not text, and
    // unknown text. They must map to no choice instead of falling back to skip, which would be
    // stored.
    for (const std::optional<QVariant> &other :
         {std::optional<QVariant>(), std::optional<QVariant>(QVariant()), std::optional<QVariant>(QVariant(true)),
          std::optional<QVariant>(QVariant(QStringLiteral("later")))})
        EXPECT_EQ(wizardChoiceFromAnswer(other), std::nullopt);
}
