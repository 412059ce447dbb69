/*
 * Runs the chain page's actions against a recording page, a chain service over in-memory stores,
 * and scripted hooks for the re-apply, the running check, the probe URLs and the delay test. A
 * test sets the page's fields, runs an action to its end, and reads the outcome from the page's
 * fields and lists, the service's state and the hooks' counters. The fixture installs its
 * replacements before the service loads and takes them away in reverse order. Lists such as snacks
 * and asked add up within a test, so a test clears them where a later step must be judged alone.
 */
#include "rules/chain/chain_page_actions.h"

#include "config/chain_action_links.h"
#include "models/records/app_log.h"
#include "platform/clipboard.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "rules/proxy_chain_service.h"
#include "storage/vault/storage_key.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/peer_core.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <deque>

using namespace bw;

namespace {

// The chain page as the actions see it: state in fields, dialogs answered
// from a script, and everything shown kept in order.
class RecordingChainPage final : public ChainProxyPageContext
{
public:
    bool isMounted = true;
    bool isBusy = false, isSaving = false, isTesting = false, isLoaded = true;
    std::optional<QString> message;
    std::optional<ChainTestStatus> status;
    QString editor;
    bool formShown = true;
    QString formInput;
    // Empty until an action reports to the quick-fill form; the bool is true for an error. It is
    // kept apart from snacks so that a test can tell which of the two places a message went to.
    std::optional<std::pair<QString, bool>> formMessage;
    int smartParses = 0;

    // By default the UDP question is declined while the other two are accepted, so a test that
    // stores an http node has to set acceptsUdp first.
    bool acceptsUdp = false, acceptsEnable = true, acceptsClear = true;
    // Holds one entry per dialog in the order asked: "enable", "clear", or "udp:" with the node
    // type, such as "udp:http". An empty list proves that an action stopped before its question.
    QStringList asked;
    QStringList snacks;
    // Runs while a dialog is open, as the user would act then.
    std::function<void()> whileAsking;

    bool mounted() const override { return isMounted; }
    void showSnackBar(const QString &text) override { snacks.append(text); }
    bool busy() const override { return isBusy; }
    void setBusy(bool v) override { isBusy = v; }
    bool saving() const override { return isSaving; }
    void setSaving(bool v) override { isSaving = v; }
    bool testing() const override { return isTesting; }
    void setTesting(bool v) override { isTesting = v; }
    bool loaded() const override { return isLoaded; }
    std::optional<QString> saveMessage() const override { return message; }
    void setSaveMessage(std::optional<QString> text) override { message = std::move(text); }
    std::optional<ChainTestStatus> testStatus() const override { return status; }
    void setTestStatus(std::optional<ChainTestStatus> s) override { status = std::move(s); }
    QString editorText() const override { return editor; }
    void setEditorText(const QString &text) override { editor = text; }
    bool quickFillShown() const override { return formShown; }
    void setQuickFillInput(const QString &text) override { formInput = text; }
    void setQuickFillMessage(const QString &text, bool isError) override { formMessage = {text, isError}; }
    void smartParseExitLine() override { ++smartParses; }

    // The three dialogs finish without suspending, so an action under test runs straight through
    // them. What a user might do in the meantime has to come from whileAsking.
    QCoro::Task<bool> confirmUdpDirect(QString type) override { co_return answer("udp:" + type, acceptsUdp); }
    QCoro::Task<bool> confirmEnableChain() override { co_return answer("enable", acceptsEnable); }
    QCoro::Task<bool> confirmClearChain() override { co_return answer("clear", acceptsClear); }

private:
    // The question is recorded first, then whileAsking runs, then the answer goes back. The value
    // was read by the caller before the hook ran, so a hook that changes an accepts field does not
    // alter the answer in progress.
    bool answer(const QString &what, bool value)
    {
        asked.append(what);
        if (whileAsking)
            whileAsking();
        return value;
    }
};

class ScriptedClipboard final : public Clipboard
{
public:
    // Three outcomes are possible: an error when reading fails, an empty optional when there is no
    // text, and a string. The actions word the first differently from the second.
    Expected<std::optional<QString>, QString> content = std::optional<QString>();
    bool setText(const QString &) override { return false; }
    Expected<std::optional<QString>, QString> readText() override { return content; }
};

// The password doubles as a marker: the last test looks for "hunter2" in the log lines. The node
// says nothing of UDP, which for socks5 raises no question.
const QString kSocksNode = QStringLiteral("name: home\ntype: socks5\nserver: exit.example\nport: 1080\n"
                                          "username: me\npassword: hunter2-secret\n");
// It has no udp line, yet saving it asks for consent, because an http exit carries no UDP.
const QString kHttpNode = QStringLiteral("type: http\nserver: web.example\nport: 8080\n");
const QString kUdplessSocks = QStringLiteral("type: socks5\nserver: exit.example\nport: 1080\nudp: false\n");

// Each override sits in an optional so that SetUp and TearDown choose when it starts and ends,
// instead of the order of the members.
class ChainPageActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useCredentials.emplace(installedCredentialStore(), &credentials);
        // Reset here and again in TearDown, both times with this test's stores installed, so that
        // no storage key passes from one test to the next.
        resetStorageKeyForTesting();
        useService.emplace(installedProxyChainService(), &service);
        useClipboard.emplace(installedClipboard(), &board);
        useReapply.emplace(chainSubscriptionReapplyHook(),
                           [this](ChainApplyObserver observer) -> QCoro::Task<std::optional<QString>> {
                               // Counted before anything else, so even a re-apply that then fails
                               // shows up in reapplies.
                               ++reapplies;
                               // The observer is called only when a test has set an observation.
                               // Left empty, the action has just the returned result to go by.
                               if (observation)
                                   observer(*observation, QString());
                               co_return reapplyResult;
                           });
        useRunning.emplace(chainProxyRunningHook(), [this] { return proxyRunning; });
        // Two addresses with different hosts, so that the fallback from the first to the second
        // can be seen and the joined failure text can name them apart.
        useUrls.emplace(chainProbeUrlsSetting(),
                        QStringList{"http://127.0.0.1:9/generate_204", "http://localhost:9/"});
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        // The service is loaded before any action runs. The closure holding this is a temporary,
        // which lives long enough because runTask ends the coroutine within the same expression.
        ASSERT_TRUE(test::runTask([this]() -> QCoro::Task<bool> { co_return co_await service.ensureChainExitLoaded(); }()));
    }
    void TearDown() override
    {
        // The sink goes first because it captures the fixture and writes to logs; a later step
        // that logged would otherwise still reach it.
        setAppLogListSink({});
        useUrls.reset();
        useRunning.reset();
        useReapply.reset();
        useClipboard.reset();
        useService.reset();
        resetStorageKeyForTesting();
        useCredentials.reset();
        usePrefs.reset();
    }

    // Puts the text in the editor and runs the save to its end. The result is read from the page
    // and the service, as a user would see it, and a refusal does not fail the test by itself.
    void save(const QString &text)
    {
        page->editor = text;
        test::runTask(saveChainExitFromPaste(page));
    }
    // Leaves a stored node that is switched on. The switch is set on the service directly, so no
    // enable question is recorded and reapplies stays at 0; the save's own snack is dropped too.
    void saveEnabledSocks()
    {
        save(kSocksNode);
        ASSERT_TRUE(test::runTask(service.setChainEnabled(true)));
        page->snacks.clear();
    }

    // Declared first and so destroyed last, after the service and the stores below it.
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    ProxyChainService service;
    ScriptedClipboard board;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<CredentialStore *>> useCredentials;
    std::optional<ScopedOverride<ProxyChainService *>> useService;
    std::optional<ScopedOverride<Clipboard *>> useClipboard;
    std::optional<ScopedOverride<ChainSubscriptionReapply>> useReapply;
    std::optional<ScopedOverride<ProxyRunningCheck>> useRunning;
    std::optional<ScopedOverride<QStringList>> useUrls;
    // The page is shared with the actions, and a test closes it by clearing isMounted, so its
    // fields can still be read after it has "closed".
    std::shared_ptr<RecordingChainPage> page = std::make_shared<RecordingChainPage>();
    // Empty means that the re-apply succeeded; a text is the reason for its failure and ends up in
    // the message shown.
    std::optional<QString> reapplyResult;
    std::optional<ApplyObservation> observation;
    // True by default, so only the test of the link test's preconditions has to change it.
    bool proxyRunning = true;
    int reapplies = 0;
    QStringList logs;
};

TEST_F(ChainPageActionsTest, BadPastesEndInTheirMessageAndStoreNothing)
{
    // Two entries leave no single node to pick, so the paste gets the same message as text that is
    // no node at all.
    const QString twoProxies = "proxies:\n  - {type: socks5, server: a.example, port: 1}\n"
                               "  - {type: socks5, server: b.example, port: 2}\n";
    const QString singleNode =
        "无法识别为单个节点。请确认粘贴的是一段 Clash 节点配置（含 type/server/port 字段）";
    const struct
    {
        QString text;
        QString message;
    } cases[] = {
        {twoProxies, singleNode},
        {"   ", "请粘贴一段 YAML 节点配置"},
        {QString(16385, u'a'), "内容过长，请只粘贴单个节点（≤ 16 KB）"},
        {"type: [socks5", "YAML 格式不合法："},
        {"type: wireguard\nserver: a.example\nport: 51820\n", "暂不支持的协议类型「wireguard」"},
    };
    // One page serves all the cases and keeps its last message. The five expected texts differ, so
    // a message left over from the case before cannot satisfy the next one. The 16385 characters
    // are one more than 16 × 1024, the shortest text that is too long.
    for (const auto &c : cases) {
        save(c.text);
        // Ends the test when there is no message, since the next line dereferences it.
        ASSERT_TRUE(page->message) << c.text.left(40).toStdString();
        // Compared by contains because some of the expected texts are only the fixed part of a
        // message, such as the words before the parser's own detail.
        EXPECT_TRUE(page->message->contains(c.message)) << page->message->toStdString();
        EXPECT_FALSE(isChainExitComplete(service.state()));
        EXPECT_EQ(page->editor, c.text) << "a refused paste stays for the user to mend";
        // A refusal has to release both flags; one left set would make the common guard turn away
        // the next action.
        EXPECT_FALSE(page->isBusy || page->isSaving);
    }
    EXPECT_TRUE(page->asked.isEmpty());
    EXPECT_EQ(reapplies, 0);
}

TEST_F(ChainPageActionsTest, OneProxyUnderProxiesIsSavedAndTheEditorEmptied)
{
    // A result that belongs to the earlier node. A successful save has to remove it, since it says
    // nothing of the new one.
    page->status = ChainTestStatus{"old", ChainStatusTone::error};
    save("proxies:\n  - {name: mine, type: socks5, server: exit.example, port: 1080}\n");
    EXPECT_EQ(service.state().displayName, "mine");
    EXPECT_EQ(service.state().server, "exit.example");
    EXPECT_FALSE(page->message);
    EXPECT_FALSE(page->status);
    EXPECT_EQ(page->editor, "");
    EXPECT_TRUE(page->asked.isEmpty()) << "a socks5 node that says nothing of UDP carries it";
    EXPECT_EQ(page->snacks, QStringList{"已保存。如要使用，请打开顶部「启用链式代理」开关"});
    EXPECT_EQ(reapplies, 0) << "a node that is off needs no re-apply";
}

TEST_F(ChainPageActionsTest, TextTypedDuringTheSaveStays)
{
    // The user types while the UDP question is open. The node still comes from the text read at
    // the start, and the editor is emptied only when nothing new has been typed, so the draft
    // survives.
    page->whileAsking = [this] { page->editor = "typed meanwhile"; };
    page->acceptsUdp = true;
    save(kHttpNode);
    EXPECT_EQ(service.state().type, "http");
    // The yes is stored with the node, because switching the chain on later checks for it.
    EXPECT_TRUE(service.state().allowUdpDirect);
    EXPECT_EQ(page->editor, "typed meanwhile");
}

TEST_F(ChainPageActionsTest, AnHttpNodeAlwaysAsksAndDecliningStoresNothing)
{
    save(kHttpNode);
    EXPECT_EQ(page->asked, QStringList{"udp:http"});
    // Compared in full, because it must also tell the user how to declare UDP support for an exit
    // that has it.
    EXPECT_EQ(*page->message, "未保存:这个出口不承载 UDP,你选择了不启用。（若出口其实支持 UDP,"
                              "请在粘贴内容里加一行 udp: true 再保存）");
    EXPECT_FALSE(isChainExitComplete(service.state()));

    // An http node that claims UDP is refused before anything is asked.
    save(kHttpNode + "udp: true\n");
    EXPECT_TRUE(page->message->startsWith("HTTP 代理不支持 UDP")) << page->message->toStdString();
    save(kHttpNode + "udp: false\n");
    // Three pastes but two questions: the first and the one with udp: false asked, the one with
    // udp: true did not.
    EXPECT_EQ(page->asked, (QStringList{"udp:http", "udp:http"}));
}

TEST_F(ChainPageActionsTest, AnAnswerAfterThePageClosedStoresNothing)
{
    page->acceptsUdp = true;
    // The page closes while the question is open and the answer is still yes. The action must look
    // at mounted() again after the wait, or it would store a node for a page that has gone.
    page->whileAsking = [this] { page->isMounted = false; };
    save(kHttpNode);
    EXPECT_FALSE(isChainExitComplete(service.state()));
    EXPECT_TRUE(page->snacks.isEmpty());
}

TEST_F(ChainPageActionsTest, SavingWhileOnReappliesAndSaysHowItWent)
{
    saveEnabledSocks();
    // A marker instead of a readable reason. The action must turn it into a sentence, so the raw
    // marker never appears in the snack.
    reapplyResult = "__NO_RAW_CACHE__";
    save(kSocksNode);
    EXPECT_EQ(page->snacks, QStringList{"已保存，但应用配置失败：本地缓存缺失，请在主页下拉刷新订阅后生效。"
                                        "可在主页\"重新加载\"或下次订阅刷新时生效。"});
    page->snacks.clear();
    reapplyResult.reset();
    // The re-apply itself now returns success, but the observer reports that the core did not take
    // the configuration. That still counts as a failure; the success text below needs an empty
    // result together with an applied observation.
    observation = ApplyObservation::notApplied;
    save(kSocksNode);
    EXPECT_EQ(page->snacks, QStringList{"已保存，但应用配置失败：配置已保存，但未能应用到内核。"
                                        "可在主页\"重新加载\"或下次订阅刷新时生效。"});
    page->snacks.clear();
    observation = ApplyObservation::applied;
    save(kSocksNode);
    EXPECT_EQ(page->snacks, QStringList{"已保存，并已立即应用最新配置"});
}

TEST_F(ChainPageActionsTest, TheCommonGuardRefusesWhileBusyOrTesting)
{
    // Sets one flag at a time through a pointer to member, so each is shown to be enough on its
    // own.
    for (const auto flag : {&RecordingChainPage::isBusy, &RecordingChainPage::isTesting}) {
        page->snacks.clear();
        (*page).*flag = true;
        save(kSocksNode);
        test::runTask(clearChainExitFromPage(page));
        test::runTask(toggleChainEnabled(page, false));
        // One refusal for each of the three actions. Switching off is refused like the rest.
        EXPECT_EQ(page->snacks, QStringList(3, "正在处理上一个操作，请稍候"));
        (*page).*flag = false;
    }
    EXPECT_FALSE(isChainExitComplete(service.state()));
    // The clear was refused before its question, not after it.
    EXPECT_TRUE(page->asked.isEmpty());
}

TEST_F(ChainPageActionsTest, SwitchingOnNeedsAnInjectableNodeAndAYes)
{
    // With no node stored, the switch is refused before the question; acceptsEnable is true, so a
    // yes was available.
    test::runTask(toggleChainEnabled(page, true));
    EXPECT_EQ(page->snacks, QStringList{"还没有保存有效的出口节点配置。"});

    // Stored without consent to send UDP directly.
    ASSERT_TRUE(test::runTask(service.saveChainExitNode(false, "x", 1080,
                                                        Json{{"type", "socks5"}, {"server", "exit.example"},
                                                             {"port", 1080}, {"udp", false}},
                                                        "exit.example", "socks5")));
    page->snacks.clear();
    test::runTask(toggleChainEnabled(page, true));
    EXPECT_EQ(page->snacks, QStringList{"这个出口（socks5）不承载 UDP，且未授权兼容模式。请重新保存并选择「接受风险并保存」，"
                                        "或改用支持 UDP 的 SOCKS5 出口。"});
    EXPECT_TRUE(page->asked.isEmpty());
    // The key is absent, not merely false: a refused switch writes no preference.
    EXPECT_FALSE(prefs.contains(kChainEnabledKey));

    // Replaces the node without UDP by one that needs no consent, so from here only the question
    // decides.
    save(kSocksNode);
    page->snacks.clear();
    page->acceptsEnable = false;
    test::runTask(toggleChainEnabled(page, true));
    EXPECT_EQ(page->asked, QStringList{"enable"});
    EXPECT_FALSE(service.state().enabled);
    EXPECT_FALSE(prefs.contains(kChainEnabledKey));
    EXPECT_EQ(reapplies, 0);

    page->acceptsEnable = true;
    test::runTask(toggleChainEnabled(page, true));
    EXPECT_TRUE(service.state().enabled);
    EXPECT_EQ(page->snacks, QStringList{"已启用：主代理列表多出「🏠 自定义出口」组，自行选择即可"});
    EXPECT_FALSE(page->isBusy);

    // The re-apply fails after the switch has been turned off. The chain stays off and the message
    // says that the running configuration did not follow; nothing is rolled back.
    reapplyResult = "会话已切换";
    test::runTask(toggleChainEnabled(page, false));
    EXPECT_FALSE(service.state().enabled);
    EXPECT_EQ(page->snacks.last(), "开关已关闭，但配置同步失败：会话已切换。请下拉刷新订阅，或重启客户端后重试。");
    // One for switching on and one for switching off. The save was made while the chain was off
    // and the declined switch stopped early, so neither adds to the count.
    EXPECT_EQ(reapplies, 2);
}

TEST_F(ChainPageActionsTest, NothingHappensBeforeThePageHasLoaded)
{
    save(kSocksNode);
    page->snacks.clear();
    // The node is valid and a yes is ready, so only the missing load can stop the action. Unlike
    // the busy guard, this refusal is silent.
    page->isLoaded = false;
    test::runTask(toggleChainEnabled(page, true));
    EXPECT_TRUE(page->asked.isEmpty());
    EXPECT_TRUE(page->snacks.isEmpty());
}

TEST_F(ChainPageActionsTest, ClearMessagesByRemovalAndReapply)
{
    // The four combinations of two independent results: whether the stored node was removed, and
    // whether the re-apply failed. A failed removal must not be worded as a success, even when the
    // re-apply went well.
    const struct
    {
        bool removed;
        std::optional<QString> failure;
        QString text;
    } cases[] = {
        {true, std::nullopt, "已清除链式代理配置"},
        {true, "x", "已清除节点配置，但同步运行配置失败：x。可在主页\"重新加载\"或下次订阅刷新时彻底生效。"},
        {false, std::nullopt, "未能确认完全删除：本次已停用，但磁盘上可能仍有残留，重启后配置可能恢复。请再点一次「清除」，"
                              "或重启客户端后重试。"},
        {false, "x", "未能完全清除：磁盘上可能仍有残留，且运行中的配置未能撤下（x）——请先回主页切回普通节点，"
                     "再下拉刷新订阅。"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chainClearMessage(c.removed, c.failure), c.text);
}

TEST_F(ChainPageActionsTest, ClearAsksThenRemovesAndResetsTheMessages)
{
    saveEnabledSocks();
    page->acceptsClear = false;
    test::runTask(clearChainExitFromPage(page));
    // Declining keeps the node. The exact list of snacks at the end also shows that declining
    // reported nothing.
    EXPECT_TRUE(isChainExitComplete(service.state()));

    page->acceptsClear = true;
    page->editor = "draft";
    page->message = "old";
    page->status = ChainTestStatus{"old", ChainStatusTone::success};
    test::runTask(clearChainExitFromPage(page));
    EXPECT_FALSE(isChainExitComplete(service.state()));
    EXPECT_FALSE(service.state().enabled);
    EXPECT_EQ(page->editor, "");
    EXPECT_FALSE(page->message);
    EXPECT_FALSE(page->status);
    EXPECT_EQ(page->snacks, QStringList{"已清除链式代理配置"});
    // Only the accepted clear re-applies; the save came before the switch and the declined clear
    // ended at its question.
    EXPECT_EQ(reapplies, 1);
}

TEST_F(ChainPageActionsTest, ATestNeedsANodeARunningProxyAndTheSwitch)
{
    test::PeerCore core;
    ASSERT_TRUE(core.connect(root.path()));
    // Declared after core and therefore destroyed before it, so the hook is put back while the
    // client it refers to still exists.
    const ScopedOverride useTest(chainDelayTestHook(), chainDelayTestThrough(*core.coreClient));
    int probes = 0;
    core.peer.setHandler(ActionMethod::asyncTestDelay, [&](const test::CoreTestPeer::Request &, test::CoreTestPeer &) {
        ++probes;
        // The result is a JSON text inside a JSON string, hence the dump within the outer Json.
        return std::optional<Json>(Json(Json{{"name", "x"}, {"url", "x"}, {"value", 10}}.dump()));
    });

    // The checks run in a fixed order: node, running proxy, switch. Each step here meets one more
    // of them. The missing node is told in a snack, the other two in the status box.
    test::runTask(testChainLink(page));
    EXPECT_EQ(page->snacks, QStringList{"请先粘贴并保存一个出口节点配置"});

    save(kSocksNode);
    proxyRunning = false;
    test::runTask(testChainLink(page));
    EXPECT_EQ(*page->status, (ChainTestStatus{"请先启动代理（首页\"连接\"按钮）后再测试", ChainStatusTone::error}));
    proxyRunning = true;
    test::runTask(testChainLink(page));
    EXPECT_EQ(*page->status,
              (ChainTestStatus{"请先打开顶部「启用链式代理」开关，再点击测试", ChainStatusTone::error}));
    // The handler was never reached, so all three refusals came before any request to the core.
    EXPECT_EQ(probes, 0);
    core.close();
}

TEST_F(ChainPageActionsTest, TheProbeAsksTheCoreForTheExitAndKeepsASuccess)
{
    saveEnabledSocks();
    test::PeerCore core;
    ASSERT_TRUE(core.connect(root.path()));
    const ScopedOverride useTest(chainDelayTestHook(), chainDelayTestThrough(*core.coreClient));
    QList<Json> asked;
    // One value per expected request, taken from the front. A test must supply as many as it
    // causes, because front() on an empty deque is undefined.
    std::deque<int> delays{-1, 87};
    core.peer.setHandler(ActionMethod::asyncTestDelay, [&](const test::CoreTestPeer::Request &r, test::CoreTestPeer &) {
        // The request's data is itself a JSON text in a string, so it is parsed a second time.
        asked.append(Json::parse(r.data.get<std::string>()));
        const int value = delays.front();
        delays.pop_front();
        return std::optional<Json>(Json(Json{{"name", "x"}, {"url", "x"}, {"value", value}}.dump()));
    });

    test::runTask(testChainLink(page));
    // The -1 for the first address counts as a timeout and leads to the second, whose 87 ends the
    // test. Asserted because the lines below index both requests.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0]["proxy-name"], "🏠 自定义出口节点");
    EXPECT_EQ(asked[0]["test-url"], "http://127.0.0.1:9/generate_204");
    EXPECT_EQ(asked[1]["test-url"], "http://localhost:9/");
    EXPECT_EQ(page->status->tone, ChainStatusTone::success);
    EXPECT_TRUE(page->status->text.startsWith("链路连通：http://localhost:9/（87ms）。")) << page->status->text.toStdString();
    EXPECT_TRUE(service.state().lastTestEpochMs);
    EXPECT_FALSE(page->isTesting);

    // Zero is no valid delay either: 0 and -1 both read as a timeout, one for each host.
    delays = {0, -1};
    test::runTask(testChainLink(page));
    EXPECT_EQ(*page->status, (ChainTestStatus{"链路探测失败：127.0.0.1：超时；localhost：超时", ChainStatusTone::error}));
    core.close();
}

TEST_F(ChainPageActionsTest, FailuresOfBothUrlsAreJoinedAndLogged)
{
    saveEnabledSocks();
    const ScopedOverride useTest(chainDelayTestHook(), ChainDelayTest([](QString, QString url)
                                                                          -> QCoro::Task<Expected<int, QString>> {
        co_return unexpected(QStringLiteral("refused by ") + url.left(10));
    }));
    const ChainProbeResult result = test::runTask(probeChainLink());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "链路探测失败：127.0.0.1：refused by http://127；localhost：refused by http://loc");
    // The message names just the host, while the log line carries the whole address. Exactly one
    // line per failed address is expected.
    EXPECT_TRUE(logs.filter("[proxy-chain] 链路探测失败 url=http://127.0.0.1:9/generate_204: refused").size() == 1);
}

TEST_F(ChainPageActionsTest, AResultAfterClosingIsNeitherShownNorRecorded)
{
    saveEnabledSocks();
    const ScopedOverride useTest(chainDelayTestHook(), ChainDelayTest([this](QString, QString)
                                                                          -> QCoro::Task<Expected<int, QString>> {
        // The page closes during the probe, which then succeeds with 50 ms. The progress text
        // stays because nothing may write to the page any more, and the service gets no test time.
        page->isMounted = false;
        co_return 50;
    }));
    test::runTask(testChainLink(page));
    EXPECT_EQ(page->status->text, "正在通过链路测试连通性...");
    EXPECT_FALSE(service.state().lastTestEpochMs);
}

TEST_F(ChainPageActionsTest, ClipboardPastes)
{
    // White space alone counts as empty, so the form gets the message while its input stays
    // untouched and no parse starts.
    board.content = std::optional<QString>("  \n ");
    test::runTask(pasteChainProxyFromClipboard(page));
    EXPECT_EQ(page->formMessage, (std::pair<QString, bool>{"剪贴板为空", true}));
    EXPECT_EQ(page->formInput, "");
    EXPECT_EQ(page->smartParses, 0);

    board.content = std::optional<QString>("  socks5://u:p@exit.example:1080 \n");
    test::runTask(pasteChainProxyFromClipboard(page));
    EXPECT_EQ(page->formInput, "socks5://u:p@exit.example:1080");
    EXPECT_EQ(page->smartParses, 1);

    // The clipboard is read while the form is hidden. The input has to keep the earlier line,
    // which differs from "other", so a stray write would show.
    page->formShown = false;
    board.content = std::optional<QString>("other");
    test::runTask(pasteChainProxyFromClipboard(page));
    EXPECT_EQ(page->formInput, "socks5://u:p@exit.example:1080") << "a form no longer shown is left alone";

    board.content = unexpected(QStringLiteral("denied"));
    page->formShown = true;
    test::runTask(pasteChainProxyFromClipboard(page));
    EXPECT_EQ(page->formMessage, (std::pair<QString, bool>{"读取剪贴板失败", true}));

    // The board still holds the error from above. The editor's paste reports by snack, where the
    // form's paste used the form's own message.
    test::runTask(pasteChainExitFromClipboard(page));
    board.content = std::optional<QString>();
    test::runTask(pasteChainExitFromClipboard(page));
    EXPECT_EQ(page->snacks, (QStringList{"读取剪贴板失败", "剪贴板为空"}));
    page->message = "old";
    board.content = std::optional<QString>(kSocksNode);
    test::runTask(pasteChainExitFromClipboard(page));
    // The text arrives with its final line break: unlike the quick-fill line, it is not trimmed.
    EXPECT_EQ(page->editor, kSocksNode);
    EXPECT_FALSE(page->message);
}

TEST_F(ChainPageActionsTest, NoLogLineHoldsThePastedSecret)
{
    // Broken YAML that includes the password, for the case that a parse error quotes its input in
    // the log.
    save(kSocksNode + "  bad: [");
    save(kSocksNode);
    ASSERT_TRUE(test::runTask(service.setChainEnabled(true)));
    // Makes the next save and the clear take their failure paths, so the lines logged there are
    // searched as well.
    reapplyResult = "x";
    save(kSocksNode);
    test::runTask(clearChainExitFromPage(page));
    // Without a single line the loop below would pass while checking nothing.
    ASSERT_FALSE(logs.isEmpty());
    for (const QString &line : logs)
        EXPECT_FALSE(line.contains("hunter2")) << line.toStdString();
}

} // namespace
