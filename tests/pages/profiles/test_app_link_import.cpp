// Links that offer a profile: the host's hand-over, the confirmation and the
// import it starts, and what a signed-in user gets instead.

#include "controller/message_host.h"
#include "models/records/app_log.h"
#include "pages/profiles/app_link_import.h"
#include "pages/profiles/profiles_actions.h"
#include "platform/host_messenger.h"
#include "platform/method_channel.h"
#include "profiles_fixture.h"
#include "shell/app_links_service.h"
#include "support/fake_messenger.h"
#include "support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using bw::test::waitUntil;

// The query carries a token so that the log checks have something that must not appear. No server
// is needed, since the fake answers by URL.
const QString kServed = QStringLiteral("http://127.0.0.1:9/sub?token=secret");

// The whole address is encoded, so its own "?" and "=" stay inside the one url parameter:
// "/sub?token=secret" travels as "%2Fsub%3Ftoken%3Dsecret".
QString linkFor(const QString &url)
{
    return QStringLiteral("brindlewave://install-config?url=") + QString::fromLatin1(QUrl::toPercentEncoding(url));
}

// A link goes from the fake host through the service to handleAppLink(), which asks through
// globalState(). The test picks the question up in dialogs, answers it by id, and the import then
// runs through actions into the fake neighbours.
class AppLinkImportTest : public ProfilesFixture
{
protected:
    void SetUp() override
    {
        ProfilesFixture::SetUp();
        // The sink captures this fixture, so TearDown has to replace it before the fixture is
        // gone.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        m_useMessenger.emplace(installedHostMessenger(), &messenger);
        m_useService.emplace(installedAppLinksService(), &service);
        messenger.setHandler(QLatin1String(kAppLinksChannel),
                             [this](const QString &method, const QVariant &, MethodReplySink reply) {
                                 // Links that came before the app listened are handed over once:
                                 // std::exchange empties the list, so a second "listen" gets none.
                                 if (method == QLatin1String("listen"))
                                     reply(MethodReply::success(std::exchange(waiting, {})));
                                 else
                                     reply(MethodReply::success());
                             });
        // The receiver is feedback.dummyContext, which lets TearDown cut these connections by
        // sender and receiver without keeping a handle.
        QObject::connect(&globalState(), &GlobalState::messageRequested, &feedback.dummyContext,
                         [this](int id, const QString &title, const QString &message, bool, bool) {
                             dialogs.append({id, title, message});
                         });
        actions.setNoticeContext(&feedback.dummyContext);
        // The body passes the fake core, so an import that gets this far succeeds.
        neighbours.served[kServed] = {QStringLiteral("Office.yaml"), std::nullopt, "proxies: []", {}};
    }
    void TearDown() override
    {
        QObject::disconnect(&globalState(), nullptr, &feedback.dummyContext, nullptr);
        // Has to come before the two resets below: cancelling works on the installed service and
        // takes its handler off the messenger.
        cancelAppLinksSubscription();
        m_useService.reset();
        m_useMessenger.reset();
        setAppLogListSink({});
        ProfilesFixture::TearDown();
    }
    void listen() { test::runTask(service.initAppLinksListen([this](const QString &url) {
        // The task is dropped when the handler returns, while the coroutine goes on waiting for
        // the dialog's answer. That is why listen() can finish with a question still open.
        auto handling = handleAppLink(container, actions, url);
    })); }
    // Plays the host sending a link while the app runs; the handler's reply must come back at once
    // and as a success.
    void arrive(const QString &link)
    {
        const auto reply = messenger.callHandler(QLatin1String(kAppLinkEventsChannel), QStringLiteral("link"), link);
        ASSERT_TRUE(reply && reply->isSuccess());
    }
    void answerDialog(const QVariant &answer)
    {
        ASSERT_FALSE(dialogs.isEmpty());
        // Takes the newest dialog, since answered ones stay in the list. The id ties the answer to
        // its question.
        globalState().answerMessage(dialogs.last().id, answer);
    }
    // Reads the app-wide notices from the message host; these are not the ones recorded in
    // feedback.
    QStringList globalNotices() const
    {
        QStringList out;
        for (const CommonMessage &m : host.shown())
            out.append(m.text);
        return out;
    }

    struct Dialog
    {
        int id;
        QString title;
        QString message;
    };

    test::FakeMessenger messenger;
    AppLinksService service;
    ProfilesActions actions{container, store};
    MessageHost host;
    // What the host still holds at the first "listen"; set it before calling listen().
    QStringList waiting;
    QList<Dialog> dialogs;
    QStringList logs;

private:
    std::optional<ScopedOverride<MethodMessenger *>> m_useMessenger;
    std::optional<ScopedOverride<AppLinksService *>> m_useService;
};

TEST_F(AppLinkImportTest, ConfirmingALinkImportsOnTheProfilesPageAndSelectsIt)
{
    // The link from the command line waited in the host until the app listened.
    waiting = {linkFor(kServed)};
    // Starts away from the profiles page, so that the page check further down proves the import
    // switched to it.
    container.set(currentPageLabelProvider, PageLabel::proxies);
    listen();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].title, QStringLiteral("Add Profile"));
    EXPECT_TRUE(dialogs[0].message.contains(QStringLiteral("&nbsp;http://127.0.0.1:9/sub?token=secret</span>?")))
        << dialogs[0].message.toStdString();
    EXPECT_TRUE(neighbours.fetched.isEmpty()) << "nothing before the answer";

    answerDialog(true);
    // The import goes on after the answer, so the test waits for it; by the time the count
    // changes, the list and the selection are set.
    ASSERT_TRUE(waitUntil([&] { return neighbours.upserts == 1; }));
    EXPECT_EQ(neighbours.fetched, QStringList{kServed});
    EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::profiles);
    ASSERT_EQ(container.read(profilesProvider).size(), 1);
    // The new profile's id is not known beforehand, so the selection is compared with the one
    // listed profile.
    EXPECT_EQ(container.read(currentProfileIdProvider), container.read(profilesProvider).first().id);

    // The log names the link and the address by scheme and host only.
    const QStringList linkLines = logs.filter(QStringLiteral("onAppLink: "));
    EXPECT_EQ(linkLines,
              QStringList{QStringLiteral("[APP] onAppLink: brindlewave://install-config url=http://127.0.0.1")});
    for (const QString &line : logs)
        EXPECT_FALSE(line.contains(QStringLiteral("token"))) << line.toStdString();

    // A cancelled or dismissed dialog ends it there.
    for (const QVariant &answer : {QVariant(false), QVariant()}) {
        arrive(linkFor(kServed));
        answerDialog(answer);
        // Gives an import started by mistake the chance to run before the count is checked.
        QCoreApplication::processEvents();
    }
    // The one download is still that of the confirmed link above.
    EXPECT_EQ(neighbours.fetched.size(), 1);
}

// The sign-in state counts twice, when the link arrives and again when the dialog is confirmed.
TEST_F(AppLinkImportTest, SignedInUsersGetTheLogLineOrTheHintOnly)
{
    listen();
    neighbours.signedIn = true;
    arrive(linkFor(kServed));
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(logs.filter(QStringLiteral("onAppLink: ")).size(), 1);

    // Signing in while the dialog is open: confirming gives the hint.
    neighbours.signedIn = false;
    arrive(linkFor(kServed));
    // One dialog in all, so the link that came while signed in left none behind.
    ASSERT_EQ(dialogs.size(), 1);
    neighbours.signedIn = true;
    answerDialog(true);
    ASSERT_TRUE(waitUntil([&] { return !globalNotices().isEmpty(); }));
    EXPECT_EQ(globalNotices(), QStringList{QStringLiteral("线路配置由服务器自动管理，无需手动导入")});
    // The second check comes before any download, not only before the profile is stored.
    EXPECT_TRUE(neighbours.fetched.isEmpty());
}

TEST_F(AppLinkImportTest, OtherLinksAreOnlyLoggedAndOneSubscriptionRemains)
{
    listen();
    // The second call must replace the first subscription; if both stayed, the good link below
    // would open two dialogs.
    listen();
    // Each link misses in one way: another action, no parameter, a parameter named uri, and
    // another scheme.
    for (const char *link : {"brindlewave://open-shop?url=http%3A%2F%2F127.0.0.1%2Fx", "brindlewave://install-config",
                             "brindlewave://install-config?uri=http%3A%2F%2F127.0.0.1", "https://install-config/?url=x"})
        arrive(QString::fromLatin1(link));
    EXPECT_TRUE(dialogs.isEmpty());
    // All four are logged, although none of them leads to a question.
    EXPECT_EQ(logs.filter(QStringLiteral("onAppLink: ")).size(), 4);

    arrive(linkFor(kServed));
    EXPECT_EQ(dialogs.size(), 1) << "two inits, one handler";
    EXPECT_EQ(logs.filter(QStringLiteral("initAppLinksListen")).size(), 2);

    cancelAppLinksSubscription();
    // Cancelling also unregisters the handler with the messenger, so later events have no
    // receiver.
    EXPECT_FALSE(messenger.hasHandler(QLatin1String(kAppLinkEventsChannel)));
    EXPECT_FALSE(service.isSubscribed());
}

// The address already contains "&amp;", which has to be escaped again to "&amp;amp;"; left as it
// is, the dialog would show a plain "&".
TEST_F(AppLinkImportTest, MarkupInTheAddressShowsAsText)
{
    listen();
    arrive(linkFor(QStringLiteral("http://127.0.0.1/<b>x</b>&amp;\"")));
    ASSERT_EQ(dialogs.size(), 1);
    const QString body = dialogs[0].message;
    EXPECT_FALSE(body.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(body.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;amp;&quot;"))) << body.toStdString();
}

} // namespace
