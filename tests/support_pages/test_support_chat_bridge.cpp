// Between the app and the chat page: the escaping read back by a script
// engine, the identity's session data, the page's events and messages, and
// which pages load and which get the identity.

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "support/chat/chat_bridge.h"
#include "support/chat/chat_host.h"
#include "support/fake_clock.h"
#include "support/fake_root_overlay.h"
#include "support/fake_support_web_view.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/webview_fuse.h"

#include <QJSEngine>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Runs the chat bridge in two stages, first its text functions alone and then a host driven
// through fake parts. The text tests feed escaped strings and built scripts to a QJSEngine, so a
// wrong escape shows up as a syntax error or as changed text. The fixture opens a panel, builds a
// web view and keeps the fake view, through which tests finish loads and emit page events. What
// the host did is then read from shared records: the scripts run, the addresses launched and the
// log lines. The last test reads the settings alone and depends on the order in which it sets
// preferences and environment variables.
TEST(ChatBridgeText, EscapedTextReadsBackInsideASingleQuotedLiteral)
{
    // What a script engine reads back: the same text, less its carriage returns.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a\\'b"), QStringLiteral("a\\'b")},
        {QStringLiteral("</script><script>alert(1)</script>"), QStringLiteral("</script><script>alert(1)</script>")},
        {QStringLiteral("line\nnext"), QStringLiteral("line\nnext")},
        {QStringLiteral("cr\rlf\r\n"), QStringLiteral("crlf\n")},
        // The dropped carriage return leaves a "</" behind it.
        {QStringLiteral("<\r/script><\r\r/x"), QStringLiteral("</script></x")},
        // A comment's start before a script start, whole or joined by a dropped carriage return.
        {QStringLiteral("<!--<script>"), QStringLiteral("<!--<script>")},
        {QStringLiteral("<!\r--<scr\ript"), QStringLiteral("<!--<script")},
        {QStringLiteral("\\\\'' \u2028\u2029 end\\"), QStringLiteral("\\\\'' \u2028\u2029 end\\")},
        {QStringLiteral("账户 'plan' \"q\""), QStringLiteral("账户 'plan' \"q\"")},
        {QString(), QString()},
    };
    QJSEngine engine;
    for (const auto &[text, readBack] : cases) {
        const QString escaped = escapeJsSingleQuoted(text);
        // An HTML parser looks for "</script" and "<!--" before any JavaScript is read, so no raw
        // "<" may remain, whatever follows it.
        EXPECT_FALSE(escaped.contains(u'<')) << escaped.toStdString();
        // The quotes are added here, as the function returns only the inside of the literal. An
        // unescaped quote or line break would end the literal early and make the evaluation an
        // error.
        const QJSValue value = engine.evaluate(QStringLiteral("'") + escaped + QStringLiteral("'"));
        ASSERT_FALSE(value.isError()) << escaped.toStdString();
        EXPECT_EQ(value.toString(), readBack) << escaped.toStdString();
    }
    // Backslashes are doubled before the quote gets its own.
    EXPECT_EQ(escapeJsSingleQuoted(QStringLiteral("\\'")), QStringLiteral("\\\\\\'"));
}

TEST(ChatBridgeText, SessionDataDropsEmptyPairs)
{
    // Keeps the order of the pairs, so the comparisons below fix the order as well as the presence
    // of each key.
    const auto keys = [](const ChatSessionPairs &pairs) {
        QStringList out;
        for (const auto &pair : pairs)
            out.append(pair.first);
        return out;
    };
    UserInfo full{.id = 7, .email = QStringLiteral("x@y.test"), .planName = QStringLiteral("季付")};
    EXPECT_EQ(keys(chatIdentityPairs(full)),
              (QStringList{QStringLiteral("user_id"), QStringLiteral("account_email"), QStringLiteral("plan"),
                           QStringLiteral("site")}));
    // With no email or plan name set, their pairs are left out altogether and are not sent as
    // empty strings.
    UserInfo bare{.id = 7};
    EXPECT_EQ(keys(chatIdentityPairs(bare)), (QStringList{QStringLiteral("user_id"), QStringLiteral("site")}));
    // Without a user only the site pair is left. The nesting matters: the third element is an
    // argument list whose one argument is the list of pairs.
    EXPECT_EQ(buildSessionDataScript(chatIdentityPairs(std::nullopt)),
              QStringLiteral("try{$crisp.push(['set','session:data',[[['site','brindlewave']]]]);}catch(e){}"));

    // The command runs against a page interface and hands the exact texts over.
    UserInfo odd{.id = 9, .email = QStringLiteral("o'k\\@x.test"), .planName = QStringLiteral("</script>")};
    QJSEngine engine;
    // The stub keeps the last command pushed. The built script swallows its own exceptions, so a
    // failed push would not show in the result; it would show as got staying null.
    engine.evaluate(QStringLiteral("var got=null; var $crisp={push:function(c){got=c;}};"));
    const QJSValue result = engine.evaluate(buildSessionDataScript(chatIdentityPairs(odd)));
    ASSERT_FALSE(result.isError());
    // Path through the command: got[2] is the argument list, [0] the list of pairs, [1] the second
    // pair, account_email, and the last [1] its value. The plan is the third pair, hence [2] in
    // the next check.
    EXPECT_EQ(engine.evaluate(QStringLiteral("got[2][0][1][1]")).toString(), odd.email);
    EXPECT_EQ(engine.evaluate(QStringLiteral("got[2][0][2][1]")).toString(), odd.planName);
}

TEST(ChatBridgeText, UnreadPayloads)
{
    struct Case
    {
        QVariant payload;
        int count;
    };
    // Fractions are cut toward zero, so 2.7 gives 2, and negatives give 0. Only numbers count: the
    // text "5" and the boolean true both give 0. 1e300 is held at the largest int, since
    // converting an out-of-range double to int is undefined in C++.
    const Case cases[] = {
        {2.7, 2}, {3, 3}, {-1, 0}, {-0.5, 0}, {QStringLiteral("5"), 0}, {QVariant(), 0}, {true, 0},
        {1e300, std::numeric_limits<int>::max()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unreadCountFromPayload(c.payload), c.count) << c.payload.toString().toStdString();
}

TEST(ChatBridgeText, BridgeMessages)
{
    const auto typeOf = [](const char *json) {
        const auto message = readChatBridgeMessage(QByteArray(json));
        return message ? message->type : QStringLiteral("<none>");
    };
    EXPECT_EQ(typeOf(R"({"t":"unread","p":2})"), QStringLiteral("unread"));
    EXPECT_EQ(typeOf(R"({"t":"ready"})"), QStringLiteral("ready"));
    // A type that is not a string refuses the whole message, even beside a usable payload. The
    // next three inputs are refused too: an array at the top level, cut-off JSON and empty input.
    EXPECT_EQ(typeOf(R"({"t":3,"p":2})"), QStringLiteral("<none>"));
    EXPECT_EQ(typeOf(R"(["ready"])"), QStringLiteral("<none>"));
    EXPECT_EQ(typeOf("{"), QStringLiteral("<none>"));
    EXPECT_EQ(typeOf(""), QStringLiteral("<none>"));
    const auto unread = readChatBridgeMessage(QByteArrayLiteral(R"({"t":"unread","p":2.7})"));
    ASSERT_TRUE(unread);
    EXPECT_EQ(unreadCountFromPayload(unread->payload), 2);
    // A null payload does not make the message invalid: the message is returned and its payload is
    // null.
    const auto nullPayload = readChatBridgeMessage(QByteArrayLiteral(R"({"t":"unread","p":null})"));
    ASSERT_TRUE(nullPayload);
    EXPECT_TRUE(nullPayload->payload.isNull());
    // One byte past the limit.
    EXPECT_FALSE(readChatBridgeMessage(QByteArray(kChatBridgeMessageLimit + 1, ' ')));

    // The input is longer than 2000 characters and holds both kinds of line break, so a single
    // call shows the log text kept to one line and cut. The bound allows one character beyond the
    // limit.
    const QString logged = chatPayloadLogText(QString(QStringLiteral("a\nb\r\n") + QString(2000, QLatin1Char('x'))));
    EXPECT_FALSE(logged.contains(QLatin1Char('\n')));
    EXPECT_FALSE(logged.contains(QLatin1Char('\r')));
    EXPECT_LE(logged.size(), kChatDiagLogLimit + 1);
}

// Sets up an open panel with its web view already built, so each test starts from a host waiting
// for page events. The app's services are replaced by fakes for the lifetime of the fixture.
class ChatPageTest : public ::testing::Test
{
protected:
    ChatPageTest()
    {
        // Installed first, so log lines written during the setup below are caught too. The "[APP]
        // " prefix is cut off, and tests compare the rest.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload.mid(QStringLiteral("[APP] ").size())); });
        test::runTaskWithFakeClock(clock, fuse.initAtStartup());
        overlay.mount(&context, QSize(1280, 800));
        ChatHostDeps d;
        // Reads the fixture's member at the time of the call, so a test that changes user changes
        // what the host is told.
        d.signedInUser = [this] { return user; };
        d.launchUrl = [this](const QString &url) { launched.append(url); };
        // Both marker callbacks are coroutines that finish at once and store nothing.
        d.writeActiveMarker = [](QString) -> QCoro::Task<> { co_return; };
        d.deleteActiveMarker = []() -> QCoro::Task<> { co_return; };
        d.settings = [] {
            ChatSettings s;
            // The embed base carries a port while the chat domain is a bare host name, so loads on
            // port 8443 must still count as being on that domain.
            s.embedBase = QStringLiteral("https://go.chat.test:8443");
            s.chatDomain = QStringLiteral("chat.test");
            s.localPageHost = QStringLiteral("support-page.local");
            return s;
        };
        d.fuse = &fuse;
        d.gate = &gate;
        host = std::make_unique<CrispRealtimeWebviewHost>(d);
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // does not allow that.
        EXPECT_TRUE(test::runTaskWithFakeClock(clock, host->openPanel(&context)));
        host->buildWebView(nullptr);
        view = factory.last;
    }
    ~ChatPageTest() override
    {
        // The host goes first, while the fakes and the log sink it may still use exist. The sink
        // is then cleared because it captures this fixture.
        host.reset();
        setAppLogListSink({});
    }

    // Counts the scripts that contain the hook's marker, which gives the number of injections so
    // far.
    int hooksRun() const
    {
        int n = 0;
        for (const QString &script : factory.allScripts)
            n += script.contains(QStringLiteral("__vornellHooked")) ? 1 : 0;
        return n;
    }
    bool identityGiven() const
    {
        for (const QString &script : factory.allScripts)
            if (script.contains(QStringLiteral("a@b.test")))
                return true;
        return false;
    }

    test::TempAppRoot root;
    test::FakeClock clock;
    // Members are destroyed in reverse order of declaration. Each override therefore stands after
    // the fake it points to and is gone before that fake is.
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeRootOverlay overlay;
    const ScopedOverride<RootOverlay *> useOverlay{installedRootOverlay(), &overlay};
    test::FakeSupportWebViewFactory factory;
    const ScopedOverride<SupportWebViewFactory *> useFactory{installedSupportWebViewFactory(), &factory};
    WebviewFuse fuse;
    // Built from the fuse, so it must be declared after it.
    SupportGate gate{fuse};
    QObject context;
    std::optional<UserInfo> user = UserInfo{.id = 42, .email = QStringLiteral("a@b.test")};
    QStringList launched;
    QStringList logs;
    std::unique_ptr<CrispRealtimeWebviewHost> host;
    // Not owned here; it is taken from the factory once the host has built its view.
    test::FakeSupportWebView *view = nullptr;
};

TEST_F(ChatPageTest, TheViewStartsOnTheEmbedPage)
{
    ASSERT_NE(view, nullptr);
    // Compares the whole list, so a second load or a different first one would fail.
    EXPECT_EQ(view->loads, QList<QUrl>{QUrl(QStringLiteral("https://go.chat.test:8443/chat/embed/?website_id=") +
                                            kDefaultChatWebsiteId)});
    EXPECT_EQ(view->config.userAgent, kChatUserAgent);
}

TEST_F(ChatPageTest, NavigationStaysOnTheChatDomain)
{
    struct Case
    {
        const char *url;
        NavigationDecision decision;
        bool launched;
    };
    // A host matches when it is the chat domain or ends in it after a dot: a.b.chat.test passes,
    // xchat.test does not, and neither does chat.test.evil.test, which only begins with it. The
    // scheme counts too, as plain http to chat.test is cancelled. Each cancelled address is handed
    // to the launcher.
    const Case cases[] = {
        {"https://chat.test/x", NavigationDecision::allow, false},
        {"https://a.b.chat.test/x", NavigationDecision::allow, false},
        {"https://support-page.local/page.html", NavigationDecision::allow, false},
        {"wss://relay.chat.test/socket", NavigationDecision::allow, false},
        {"about:blank", NavigationDecision::allow, false},
        {"https://xchat.test/login", NavigationDecision::cancel, true},
        {"https://chat.test.evil.test/", NavigationDecision::cancel, true},
        {"https://brindlewave.test/user", NavigationDecision::cancel, true},
        {"http://chat.test/plain", NavigationDecision::cancel, true},
    };
    for (const Case &c : cases) {
        launched.clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(view->config.decideNavigation(url), c.decision) << c.url;
        // The left side is true only when the list holds exactly this address, which is why the
        // list is cleared for each case.
        EXPECT_EQ(launched == QStringList{url.toString()}, c.launched) << c.url;
    }
    launched.clear();
    // A request for a new window goes to the launcher even for an address on the chat domain,
    // which ordinary navigation would allow.
    view->config.onCreateWindowRequest(QUrl(QStringLiteral("https://chat.test/pop")));
    EXPECT_EQ(launched, QStringList{QStringLiteral("https://chat.test/pop")});
}

TEST_F(ChatPageTest, OnlyAChatPageGetsTheIdentity)
{
    // The first page has the right path on a lookalike host, the second the right host without
    // https. Neither may receive a script that carries the email.
    view->finishLoad(QUrl(QStringLiteral("https://xchat.test/chat/embed/")));
    view->finishLoad(QUrl(QStringLiteral("http://go.chat.test/chat/embed/")));
    EXPECT_EQ(hooksRun(), 0);
    EXPECT_FALSE(identityGiven());

    view->finishLoad(QUrl(QStringLiteral("https://go.chat.test:8443/chat/embed/?website_id=x")));
    EXPECT_EQ(hooksRun(), 1);
    EXPECT_TRUE(identityGiven());
    // A reload is a new document: one more injection, and no more.
    view->finishLoad(QUrl(QStringLiteral("https://go.chat.test:8443/chat/embed/?website_id=x")));
    EXPECT_EQ(hooksRun(), 2);
}

TEST_F(ChatPageTest, TheHookScriptWiresOnceAndEmitsThroughTheBridgeObject)
{
    // A minimal page: enough of the document and of the chat's interface for
    // the hook to run, and a bridge object that records what it is given.
    QJSEngine engine;
    // Timers do nothing here, so what is posted comes from the hook's direct run or from a handler
    // called by the test. The push stub keeps the callbacks registered with 'on', get answers 4,
    // and postMessage parses its argument, so each message must be valid JSON.
    const QJSValue setup = engine.evaluate(QStringLiteral(R"JS(
        var window = this; var posted = []; var handlers = {};
        var vornellSupport = { postMessage: function(m) { posted.push(JSON.parse(m)); } };
        function el() { return { style: { setProperty: function(){} }, children: [], appendChild: function(){},
                                 getBoundingClientRect: function(){ return {width:1,height:1}; } }; }
        var document = { head: el(), documentElement: el(), body: el(), styleSheets: [], visibilityState: 'visible',
            getElementById: function(){ return null; }, createElement: function(){ return el(); },
            querySelectorAll: function(){ return []; }, querySelector: function(){ return null; },
            getElementsByTagName: function(){ return []; }, elementFromPoint: function(){ return null; } };
        var setTimeout = function(){}; var setInterval = function(){ return 1; }; var clearInterval = function(){};
        var $crisp = { push: function(c){ if (c[0] === 'on') handlers[c[1]] = c[2]; },
                       is: function(){ return false; }, get: function(){ return 4; } };
    )JS"));
    ASSERT_FALSE(setup.isError()) << setup.toString().toStdString();
    const QString hook = buildHookScript(chatIdentityPairs(user));
    // Both runs share one engine and so one window, as when a script is injected twice into the
    // same document. The second run must post no further ready message.
    for (int i = 0; i < 2; ++i) {
        const QJSValue run = engine.evaluate(hook);
        ASSERT_FALSE(run.isError()) << run.toString().toStdString();
    }
    EXPECT_EQ(engine.evaluate(QStringLiteral("posted.filter(function(m){return m.t==='ready';}).length")).toInt(), 1);
    // The 4 comes from the stub's get, so the count is reported without any message event.
    EXPECT_EQ(engine.evaluate(QStringLiteral("posted.filter(function(m){return m.t==='unread';})[0].p")).toInt(), 4);
    // Calls the handler the hook registered. The message posted carries the content text alone,
    // not the whole object.
    engine.evaluate(QStringLiteral("handlers['message:received']({type:'text',content:'hi'})"));
    EXPECT_EQ(engine.evaluate(QStringLiteral("posted.filter(function(m){return m.t==='message_received';})[0].p"))
                  .toString(),
              QStringLiteral("hi"));
}

TEST_F(ChatPageTest, EventsMoveTheHost)
{
    // Events are emitted only after a chat page has finished loading, the order a real page would
    // follow.
    view->finishLoad(QUrl(QStringLiteral("https://go.chat.test:8443/chat/embed/")));
    view->emitBridge(QStringLiteral("ready"));
    EXPECT_EQ(host->connectionState(), SupportConnectionState::ready);
    EXPECT_TRUE(factory.allScripts.contains(kChatOpenScript)) << "the panel is open: the chat opens on ready";
    view->emitBridge(QStringLiteral("unread"), 2.7);
    EXPECT_EQ(host->unreadCount(), 2);
    // The payload 5 would show in the count if an unknown event were treated as an unread one.
    view->emitBridge(QStringLiteral("no_such_event"), 5);
    EXPECT_EQ(host->unreadCount(), 2);
    view->emitBridge(QStringLiteral("diag"), QStringLiteral("{\"tag\":\"x\"}\nsecond"));
    // The line break in the payload becomes a space, which keeps the entry on one log line.
    EXPECT_TRUE(logs.contains(QStringLiteral("[crisp-host] page diag: {\"tag\":\"x\"} second")));
    // An error reported by the page replaces the ready state reached above.
    view->emitBridge(QStringLiteral("load_error"), QStringLiteral("sdk-not-ready-15s"));
    EXPECT_EQ(host->connectionState(), SupportConnectionState::error);
    // The fixture opened the panel, so this shows the page's own close event hiding it.
    view->emitBridge(QStringLiteral("chat_closed"));
    EXPECT_FALSE(host->isPanelVisible());
}

TEST_F(ChatPageTest, AMainFrameErrorShowsTheErrorView)
{
    // No page has finished loading at this point, so the error state comes from the failed load
    // alone.
    view->failMainFrame(QStringLiteral("net::ERR_CONNECTION_REFUSED"));
    EXPECT_EQ(host->connectionState(), SupportConnectionState::error);
    EXPECT_TRUE(logs.contains(QStringLiteral("[crisp-host] main frame load error: net::ERR_CONNECTION_REFUSED")));
}

TEST(ChatSettingsTest, EnvironmentThenPreferenceThenBuiltIn)
{
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    // Variables set in the surrounding environment would win over the preferences and spoil the
    // first checks.
    qunsetenv("BRINDLEWAVE_CHAT_EMBED_URL");
    qunsetenv("BRINDLEWAVE_CHAT_DOMAIN");
    EXPECT_EQ(chatSettings().embedBase, kDefaultChatEmbedBase);
    ASSERT_TRUE(prefs.setString(QStringLiteral("support_chat_domain_v1"), QStringLiteral("Pref.Test")));
    ASSERT_TRUE(prefs.setString(QStringLiteral("support_chat_embed_url_v1"), QStringLiteral("http://plain.test")));
    // The stored "Pref.Test" comes back in lower case, as host names do not depend on case.
    EXPECT_EQ(chatSettings().chatDomain, QStringLiteral("pref.test"));
    EXPECT_EQ(chatSettings().embedBase, kDefaultChatEmbedBase) << "an embed URL that is not https is refused";
    // The preferences stay set, so the values read next show the environment taking precedence
    // over them.
    qputenv("BRINDLEWAVE_CHAT_DOMAIN", "env.test");
    qputenv("BRINDLEWAVE_CHAT_EMBED_URL", "https://go.env.test:9443/");
    EXPECT_EQ(chatSettings().chatDomain, QStringLiteral("env.test"));
    EXPECT_EQ(chatSettings().embedUrl().toString(),
              QStringLiteral("https://go.env.test:9443/chat/embed/?website_id=") + kDefaultChatWebsiteId);
    // Environment variables belong to the process, not to the test, and would carry over into
    // later tests.
    qunsetenv("BRINDLEWAVE_CHAT_EMBED_URL");
    qunsetenv("BRINDLEWAVE_CHAT_DOMAIN");
}

} // namespace
} // namespace bw
