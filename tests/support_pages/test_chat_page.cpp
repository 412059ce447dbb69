// The customer-service page over a temporary app root and a fake clock: the
// page script as a script engine runs it, the private page file, the
// navigation rule, the page's states and timers, the manager's idle
// teardown, the browser ways out with their clipboard fallback, and the
// debounced size.

#include "platform/clipboard.h"
#include "platform/paths.h"
#include "support/chat/chat_page.h"
#include "support/chat/chat_page_state.h"
#include "support/chat/crisp_chat_manager.h"
#include "support/chat/debounced_size_box.h"
#include "support/chat/support_openers.h"
#include "support/fake_clock.h"
#include "support/recording_clipboard.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bw {
namespace {

// Runs the page's script with a document that records what it is told.
struct PageScript
{
    // Cuts out the text between the first opening tag and the last closing tag, then runs it. The
    // 8 is the length of "<script>". The stub has to run first, since the page's script uses
    // document and window as soon as it starts.
    explicit PageScript(const QString &html)
    {
        const qsizetype start = html.indexOf(QStringLiteral("<script>")) + 8;
        const qsizetype end = html.lastIndexOf(QStringLiteral("</script>"));
        // Making window the global object lets eval read what the script sets on window by its
        // plain name. appendChild stores the loader element instead of fetching anything, and
        // setTimeout drops its callback, so delayed work in the script does not run here.
        const QString stub = QStringLiteral(
            "var window = this;"
            "var head = { appendChild: function (el) { document.loader = el; } };"
            "var document = { title: '', loader: null, createElement: function () { return {}; },"
            "  getElementById: function () { return null; },"
            "  getElementsByTagName: function () { return [head]; } };"
            "var logged = []; var console = { log: function (t) { logged.push(t); } };"
            "var setTimeout = function () {};");
        const QJSValue stubbed = engine.evaluate(stub);
        EXPECT_FALSE(stubbed.isError()) << stubbed.toString().toStdString();
        const QJSValue ran = engine.evaluate(html.mid(start, end - start));
        EXPECT_FALSE(ran.isError()) << ran.toString().toStdString();
    }
    QString eval(const QString &expression) { return engine.evaluate(expression).toString(); }
    // The JSON of the pushed commands of that verb and name, functions left out.
    QString command(const QString &verb, const QString &name)
    {
        // Each pushed command is an array of verb, name and argument. The result is a list with
        // one entry per matching push: "[]" means the command was not sent, and a command sent
        // twice would show as two entries.
        return eval(QStringLiteral("JSON.stringify($crisp.filter(function (c) { return c[0] === '%1' && c[1] === '%2'; })"
                                   ".map(function (c) { return c[2]; }))")
                        .arg(verb, name));
    }
    // Kept for the life of the object, so that later calls to eval see the state left by the
    // script and by earlier calls.
    QJSEngine engine;
};

const ChatPageTheme kLight = chatPageTheme(false);

TEST(ChatPageHtml, TheScriptHandsTheChatEveryValueAsItIs)
{
    struct Row
    {
        const char *name;
        QString value;
    };
    // Each value breaks a simpler way of quoting. For the first, a\'b, escaping the quote alone
    // gives a\\'b, where the two backslashes form one character and the quote then ends the string
    // early.
    const Row rows[] = {
        {"backslash then quote", QStringLiteral("a\\'b")},
        {"script end", QStringLiteral("x</script><script>alert(1)</script>")},
        // Would hold an HTML parser where the page's own end tag no longer ends the script.
        {"comment then script start", QStringLiteral("<!--<script>")},
        {"line feed", QStringLiteral("one\ntwo")},
        {"plain", QStringLiteral("user@example.test")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SupportChatIdentity identity;
        // The same value goes into every free-text field, so each place where the page inserts
        // text is tried. The user id stays 42 to give the session data one known pair.
        identity.websiteId = row.value;
        identity.email = row.value;
        identity.userId = QStringLiteral("42");
        identity.nickname = row.value;
        identity.plan = row.value;
        const QString html = buildChatPageHtml(kLight, identity, QStringLiteral("https://client.chat.test/l.js"));
        // Only the page's own script element ends, and nothing in it changes
        // how a parser reads up to that end.
        EXPECT_EQ(html.count(QStringLiteral("</script>")), 1);
        const qsizetype scriptStart = html.indexOf(QStringLiteral("<script>")) + 8;
        const QString scriptText = html.mid(scriptStart, html.lastIndexOf(QStringLiteral("</script>")) - scriptStart);
        EXPECT_FALSE(scriptText.contains(QStringLiteral("<!--")) || scriptText.contains(QStringLiteral("</")) ||
                     scriptText.contains(QStringLiteral("<script"), Qt::CaseInsensitive))
            << scriptText.toStdString();
        PageScript page(html);
        // One command, whose argument list holds the value.
        const auto compact = [](const QJsonArray &a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); };
        QJsonArray args;
        args.append(row.value);
        QJsonArray commands;
        commands.append(args);
        const QString json = compact(commands);
        EXPECT_EQ(page.eval(QStringLiteral("CRISP_WEBSITE_ID")), row.value);
        EXPECT_EQ(page.command(QStringLiteral("set"), QStringLiteral("user:email")), json);
        EXPECT_EQ(page.command(QStringLiteral("set"), QStringLiteral("user:nickname")), json);
        // The session data nests deeper: a list of pairs is the single argument of a single
        // command. The comparison is on text, so the order user_id, plan, site matters too.
        QJsonArray pairs;
        pairs.append(QJsonArray{QStringLiteral("user_id"), QStringLiteral("42")});
        pairs.append(QJsonArray{QStringLiteral("plan"), row.value});
        pairs.append(QJsonArray{QStringLiteral("site"), QStringLiteral("brindlewave")});
        QJsonArray dataArgs;
        dataArgs.append(pairs);
        QJsonArray dataCommands;
        dataCommands.append(dataArgs);
        EXPECT_EQ(page.command(QStringLiteral("set"), QStringLiteral("session:data")), compact(dataCommands));
    }
}

TEST(ChatPageHtml, SignedOutPageSendsOnlyTheSiteAndReportsBothWays)
{
    // With no email, nickname, user id or plan set, the matching commands must be absent, not sent
    // with empty values. The site pair is still sent, and its four opening brackets are the
    // commands, the arguments, the pair list and the pair.
    SupportChatIdentity identity;
    identity.websiteId = QStringLiteral("site-1");
    PageScript page(buildChatPageHtml(chatPageTheme(true), identity, QStringLiteral("https://client.chat.test/l.js")));
    EXPECT_EQ(page.command(QStringLiteral("set"), QStringLiteral("user:email")), QStringLiteral("[]"));
    EXPECT_EQ(page.command(QStringLiteral("set"), QStringLiteral("user:nickname")), QStringLiteral("[]"));
    EXPECT_EQ(page.command(QStringLiteral("set"), QStringLiteral("session:data")),
              QStringLiteral("[[[[\"site\",\"brindlewave\"]]]]"));
    EXPECT_EQ(page.command(QStringLiteral("config"), QStringLiteral("color:theme")), QStringLiteral("[[\"dark\"]]"));
    EXPECT_EQ(page.eval(QStringLiteral("document.loader.src")), QStringLiteral("https://client.chat.test/l.js"));
    EXPECT_EQ(page.eval(QStringLiteral("document.loader.async")), QStringLiteral("true"));

    // The chat's session loading reports ready; a loader that fails, an error.
    page.eval(QStringLiteral("$crisp.filter(function (c) { return c[1] === 'session:loaded'; })[0][2]()"));
    EXPECT_EQ(page.eval(QStringLiteral("document.title")), kChatPageReady);
    page.eval(QStringLiteral("document.loader.onerror()"));
    // In the page's script the later report replaces the earlier title. Deciding whether a late
    // report still counts is left to ChatPageState.
    EXPECT_EQ(page.eval(QStringLiteral("document.title")), kChatPageError);
    // Both reports also reach the console, in the order they happened, so a host that hears just
    // one of the two channels still gets them.
    EXPECT_EQ(page.eval(QStringLiteral("logged.join(',')")), QStringLiteral("crisp_ready,crisp_error"));
}

TEST(ChatPageFile, IsWrittenPrivatelyAndNeverOverAnExistingFile)
{
    // Has to exist before the page is written, because it supplies the folder that the path is
    // checked against below.
    test::TempAppRoot root;
    // The number becomes part of the file name. The result holds either the full path or an error
    // text.
    const Expected<QString, QString> written = writeChatPageFile(QStringLiteral("<html>页</html>"), 1767225600123);
    ASSERT_TRUE(written) << written.error().toStdString();
    const QFileInfo file(*written);
    EXPECT_EQ(file.fileName(), QStringLiteral("crisp_chat_1767225600123.html"));
    EXPECT_TRUE(file.absolutePath().startsWith(root.path()));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(*written).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may read and write
    // the file, and nobody else has access. The folder check below adds the owner's right to enter
    // it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(file.absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QFile back(*written);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(back.readAll()), QStringLiteral("<html>页</html>"));

    // Someone who placed a link at the next name gets no page written through it.
    const QString next = QDir(file.absolutePath()).filePath(QStringLiteral("crisp_chat_1767225600124.html"));
    // The link's target does not exist. QFile::exists follows links and would call this name free,
    // so a check before writing is not enough; the creation itself has to fail when the name is
    // taken.
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("elsewhere.html")), next));
    EXPECT_FALSE(writeChatPageFile(QStringLiteral("<html></html>"), 1767225600124));
    // Had the write followed the link, the target would now exist.
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("elsewhere.html"))));
}

TEST(ChatPageNavigation, OnlyThePageFileAndTheChatDomainLoadInPlace)
{
    ChatSettings settings;
    settings.chatDomain = QStringLiteral("chat.test");
    // The file need not exist, as the rule works on the addresses alone.
    const QString pageFile = QStringLiteral("/data/support_chat/crisp_chat_1.html");
    struct Row
    {
        const char *url;
        PageNavigation expected;
    };
    // A file address must match the whole path: the neighbour crisp_chat_0.html in the same folder
    // is cancelled, and other files are not handed to the browser either. A web host must be the
    // chat domain or end in a dot and that domain. "xchat.test" lacks the dot, and
    // "chat.test.evil.example" has the domain at the wrong end, so both open outside.
    const Row rows[] = {
        {"", PageNavigation::Allow},
        {"file:///data/support_chat/crisp_chat_1.html", PageNavigation::Allow},
        {"file:///home/user/.ssh/id_rsa", PageNavigation::Cancel},
        {"file:///data/support_chat/crisp_chat_0.html", PageNavigation::Cancel},
        {"wss://relay.chat.test/socket", PageNavigation::Allow},
        {"about:blank", PageNavigation::Allow},
        {"https://chat.test/chat/embed/", PageNavigation::Allow},
        {"https://client.chat.test/l.js", PageNavigation::Allow},
        {"https://xchat.test/phish", PageNavigation::OpenInBrowser},
        {"https://chat.test.evil.example/", PageNavigation::OpenInBrowser},
        {"https://example.org/help", PageNavigation::OpenInBrowser},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(decidePageNavigation(QUrl(QString::fromLatin1(row.url)), settings, pageFile), row.expected);
    }
}

// The browser and the notices as the openers see them.
class FakeOpenerHooks final : public SupportOpenerHooks
{
public:
    // Takes the address by value so the coroutine holds its own copy. The answer is whatever
    // browserOpens says at that moment.
    QCoro::Task<bool> launchUrl(QString url) override
    {
        launched.append(url);
        co_return browserOpens;
    }
    // Reports success each time, so the tests see the notices that follow a copy that worked.
    bool copyToClipboard(const QString &text) override
    {
        copied.append(text);
        return true;
    }
    // The texts pile up, but the duration and the retry are those of the latest notice.
    void showNotice(const QString &text, qint64 durationMs, std::function<void()> retry) override
    {
        notices.append(text);
        lastDurationMs = durationMs;
        lastRetry = std::move(retry);
    }
    EndpointCatalog catalog() override { return catalogue; }
    QString serviceSiteUrl() override { return QStringLiteral("https://brindlewave.test/"); }
    QString backupChatUrl() override { return QStringLiteral("https://go.chat.test/chat/embed/?website_id=w1"); }

    // Starts as false, so the openers take the clipboard path unless a test turns it on.
    bool browserOpens = false;
    EndpointCatalog catalogue;
    QStringList launched, copied, notices;
    qint64 lastDurationMs = 0;
    std::function<void()> lastRetry;
};

class ChatPageFixture : public ::testing::Test
{
protected:
    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the manager is created with the fake clock and hooks already installed, and is
    // gone before the overrides end and the temporary root goes away.
    test::TempAppRoot root;
    test::FakeClock fakeClock;
    ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    FakeOpenerHooks hooks;
    ScopedOverride<SupportOpenerHooks *> useHooks{installedSupportOpenerHooks(), &hooks};
    CrispChatManager manager;
};

TEST_F(ChatPageFixture, BrowserThatDoesNotOpenLeavesEveryAddressOnTheClipboard)
{
    QObject context;
    test::runTask(openServiceSite(&context));
    ASSERT_EQ(hooks.copied.size(), 1);
    EXPECT_EQ(hooks.copied[0], QStringLiteral("https://brindlewave.test/\nhttps://go.chat.test/chat/embed/?website_id=w1"));
    EXPECT_EQ(hooks.notices, QStringList{QStringLiteral(
                                 "客服暂时无法打开，已复制官网与备用客服地址(共 2 个)到剪贴板，可在浏览器中逐个尝试")});
    EXPECT_EQ(hooks.lastDurationMs, 8000);
    // This opener offers no retry, unlike the error view's browser button in a later test.
    EXPECT_FALSE(hooks.lastRetry);

    test::runTask(openBackupChatChannel(&context));
    EXPECT_EQ(hooks.copied.last(), QStringLiteral("https://go.chat.test/chat/embed/?website_id=w1"));
    EXPECT_EQ(hooks.notices.last(), QStringLiteral("客服暂时无法打开，已复制客服地址到剪贴板：\n"
                                                   "https://go.chat.test/chat/embed/?website_id=w1"));

    // The catalogue's links join in order, each once; a gone context still
    // gets the clipboard but no notice.
    hooks.catalogue.site_urls = {{QStringLiteral("a"), QStringLiteral("https://m1.test/")},
                                 {QStringLiteral("b"), QString()},
                                 {QStringLiteral("c"), QStringLiteral("https://brindlewave.test/")}};
    openSupportWithFallback(nullptr, QStringLiteral("https://brindlewave.test/"));
    EXPECT_EQ(hooks.copied.last(), QStringLiteral("https://brindlewave.test/\nhttps://m1.test/\n"
                                                  "https://go.chat.test/chat/embed/?website_id=w1"));
    // Still two, from the two calls that had a context.
    EXPECT_EQ(hooks.notices.size(), 2);

    hooks.browserOpens = true;
    test::runTask(openServiceSite(&context));
    // An opened browser leaves the clipboard alone, so the count stays at the three copies made
    // before.
    EXPECT_EQ(hooks.copied.size(), 3);
}

TEST_F(ChatPageFixture, ReadyWithinFifteenSecondsShowsTheChatAndLateWordChangesNothing)
{
    {
        // The inner scope destroys this page before the next one is created on the same manager.
        ChatPageState page(manager);
        EXPECT_EQ(page.availability(), QStringLiteral("available"));
        ASSERT_FALSE(page.webViewCreated(false).isEmpty());
        // Ready arrives after 14 seconds. The further second below reaches the 15-second limit,
        // and no error shows because ready has ended the wait.
        fakeClock.advance(14000);
        page.titleChanged(QStringLiteral("crisp_ready"));
        EXPECT_FALSE(page.loading());
        fakeClock.advance(1000);
        EXPECT_FALSE(page.error());
        // Other titles are the chat's own.
        page.titleChanged(QStringLiteral("Brindlewave 客服"));
        EXPECT_FALSE(page.error());
        // A sub-resource that fails is not the page failing; the page itself is.
        page.loadFailed(false);
        EXPECT_FALSE(page.error());
        // The same word counts from the console as from the title, and an error still counts after
        // ready.
        page.consoleMessage(QStringLiteral("crisp_error"));
        EXPECT_TRUE(page.error());
    }
    ChatPageState silent(manager);
    ASSERT_FALSE(silent.webViewCreated(false).isEmpty());
    // One millisecond short of the limit the page is still loading; the next one turns it into the
    // error state.
    fakeClock.advance(14999);
    EXPECT_TRUE(silent.loading());
    fakeClock.advance(1);
    EXPECT_FALSE(silent.loading());
    EXPECT_TRUE(silent.error());
    // Once the wait has run out, a late ready does not undo the error. Leaving that state takes a
    // reconnect, as the retry below does.
    silent.titleChanged(QStringLiteral("crisp_ready"));
    EXPECT_TRUE(silent.error());

    // Its error view's browser button falls back with a retry that reconnects.
    silent.openBrowserFromError();
    ASSERT_TRUE(hooks.lastRetry);
    hooks.lastRetry();
    EXPECT_TRUE(silent.loading());
    EXPECT_FALSE(silent.error());
}

TEST_F(ChatPageFixture, ReconnectReplacesThePageFile)
{
    ChatPageState page(manager);
    // webViewCreated writes the page file and returns its address as text; an empty text would
    // mean there is no page to load.
    const QUrl first(page.webViewCreated(false));
    ASSERT_TRUE(QFile::exists(first.toLocalFile()));
    page.loadFailed(true);
    ASSERT_TRUE(page.error());

    // The file name carries a millisecond stamp, so time has to move for the second page to get a
    // name of its own.
    fakeClock.advance(2000);
    page.reconnect();
    EXPECT_FALSE(QFile::exists(first.toLocalFile()));
    const QUrl second(page.webViewCreated(false));
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFile::exists(second.toLocalFile()));
    // The manager keeps the list of page files, and the reconnect has taken the first one off it
    // as well as off the disk.
    EXPECT_EQ(manager.pageFiles(), QStringList{second.toLocalFile()});
    // The new page may load; the old one, or any other file, may not.
    EXPECT_TRUE(page.acceptNavigation(second));
    // A stale page file is refused without being passed to the browser. The web address below is
    // also refused in place, but it is launched outside.
    EXPECT_FALSE(page.acceptNavigation(first));
    EXPECT_TRUE(hooks.launched.isEmpty());
    EXPECT_FALSE(page.acceptNavigation(QUrl(QStringLiteral("https://example.org/"))));
    EXPECT_EQ(hooks.launched, QStringList{QStringLiteral("https://example.org/")});
}

struct CountingLayer final : OverlayEntry
{
    // Counts constructions at once and removals through a reference, so the test can still read
    // both after the manager has let go of the layer. What is counted is the call to remove(), not
    // the destructor.
    explicit CountingLayer(int &made, int &removed) : removedCount(removed) { ++made; }
    void rebuild() override {}
    void remove() override { ++removedCount; }
    QObject *item() const override { return nullptr; }
    int &removedCount;
};

TEST_F(ChatPageFixture, HiddenPageKeepsItsChatForFifteenMinutes)
{
    int made = 0, removed = 0;
    // The manager calls this factory when it holds no layer. An open that finds the old layer
    // leaves made at 1.
    const auto makeLayer = [&] { return std::make_unique<CountingLayer>(made, removed); };
    manager.openPage(makeLayer);
    ChatPageState page(manager);
    const QUrl file(page.webViewCreated(false));

    page.hide();
    EXPECT_FALSE(manager.visible());
    // Coming back after 14 minutes must cancel the countdown, not just pause it.
    fakeClock.advance(14 * 60 * 1000);
    manager.openPage(makeLayer);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(QFile::exists(file.toLocalFile()));

    page.hide();
    // The second hide starts a full new wait of 900000 ms; the earlier 14 minutes do not count.
    // Nothing is removed at 899999 ms, and the next millisecond takes away the layer and the page
    // file together.
    fakeClock.advance(15 * 60 * 1000 - 1);
    EXPECT_EQ(removed, 0);
    fakeClock.advance(1);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(manager.hasLayer());
    EXPECT_FALSE(QFile::exists(file.toLocalFile()));
    manager.openPage(makeLayer);
    // After the teardown there is no layer left to show again, so opening builds a second one.
    EXPECT_EQ(made, 2);
}

struct RecordingView final : ChatPageWebView
{
    QCoro::Task<> clearPageStorage() override
    {
        steps.append(QStringLiteral("storage"));
        co_return;
    }
    QCoro::Task<> deleteAllCookies() override
    {
        steps.append(QStringLiteral("cookies"));
        co_return;
    }
    // Holds the calls in the order they came, which lets a test check the sequence as well as the
    // fact.
    QStringList steps;
};

TEST_F(ChatPageFixture, OnlyAForcedDisposalWipesTheLivePage)
{
    int made = 0, removed = 0;
    RecordingView view;
    manager.openPage([&] { return std::make_unique<CountingLayer>(made, removed); });
    // The manager is given a plain pointer to a view on the test's stack, and disposal sets it
    // back to null.
    manager.setWebView(&view);
    test::runTask(manager.dispose(false));
    // An unforced disposal removes the layer and forgets the view, but leaves its storage and
    // cookies as they are.
    EXPECT_TRUE(view.steps.isEmpty());
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(manager.webView(), nullptr);

    manager.openPage([&] { return std::make_unique<CountingLayer>(made, removed); });
    // Has to be set again, because the first disposal cleared it.
    manager.setWebView(&view);
    test::runTask(manager.dispose(true));
    // Storage is cleared before the cookies. The wipe goes through the live view, so it needs one
    // to be set.
    EXPECT_EQ(view.steps, (QStringList{QStringLiteral("storage"), QStringLiteral("cookies")}));
    EXPECT_EQ(removed, 2);
    EXPECT_FALSE(manager.visible());
}

TEST_F(ChatPageFixture, DraggedEdgeResizesOnce280msAfterItStops)
{
    DebouncedSize box;
    // Connected before the first offer so that the first signal is counted as well.
    QSignalSpy settled(&box, &DebouncedSize::settledChanged);
    // The first size is taken at once, as there is no earlier layout to keep.
    box.offer(QSizeF(800, 600));
    EXPECT_EQ(settled.size(), 1);
    // Ten offers from 810 to 900 wide, 100 ms apart. Each restarts the 280 ms wait, so none of
    // them settles during the drag.
    for (int i = 1; i <= 10; ++i) {
        box.offer(QSizeF(800 + 10 * i, 600));
        fakeClock.advance(100);
    }
    EXPECT_EQ(box.settled(), QSizeF(800, 600));
    EXPECT_EQ(settled.size(), 1);
    // The loop already let 100 ms pass after the last offer, so 180 more make up the 280.
    fakeClock.advance(180);
    EXPECT_EQ(box.settled(), QSizeF(900, 600));
    EXPECT_EQ(settled.size(), 2);

    // Below half a pixel: taken at once, without a new layout.
    box.offer(QSizeF(900.3, 600.2));
    EXPECT_EQ(box.settled(), QSizeF(900.3, 600.2));
    // Well past the 280 ms wait, which shows that the small change left no delayed signal behind.
    fakeClock.advance(1000);
    EXPECT_EQ(settled.size(), 2);
}

} // namespace
} // namespace bw
