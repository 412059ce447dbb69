// The chain page's view model without a window: the first load (also a
// refused one) opens the page, the node follows the service, the quick-fill
// writes into the editor, and dialogs and messages stop with the page.

#include "rules/chain/chain_proxy_page_model.h"

#include "platform/credential_store.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "rules/chain/chain_quick_fill_model.h"
#include "rules/proxy_chain_service.h"
#include "storage/vault/storage_key.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bw;

namespace {

// The model gets its service as an argument, so only the two stores need to be installed globally;
// the service member comes last and is destroyed before them.
class ChainProxyPageModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useCredentials.emplace(installedCredentialStore(), &credentials);
        resetStorageKeyForTesting();
    }
    void TearDown() override
    {
        resetStorageKeyForTesting();
        useCredentials.reset();
        usePrefs.reset();
    }

    // A model whose first load has ended, so no load outlives the test.
    std::shared_ptr<ChainProxyPageModel> loadedModel()
    {
        auto model = ChainProxyPageModel::create(service);
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // yields a value.
        EXPECT_TRUE(test::waitUntil([&] { return model->loaded(); }));
        return model;
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<CredentialStore *>> useCredentials;
    ProxyChainService service;
};

// Closed before its first load ends: the load ends without the page.
TEST_F(ChainProxyPageModelTest, APageClosedBeforeItsLoadEndsIsLeftAlone)
{
    // The only strong reference here ends with this statement. The running load may hold the model
    // a little longer, so the test waits for it to expire.
    std::weak_ptr<ChainProxyPageModel> closed = ChainProxyPageModel::create(service);
    ASSERT_TRUE(test::waitUntil([&] { return closed.expired(); }));
    // Loads the service itself, which shows that the abandoned page did not leave it stuck and
    // that a later page still opens.
    ASSERT_TRUE(test::runTask([this]() -> QCoro::Task<bool> { co_return co_await service.ensureChainExitLoaded(); }()));
    EXPECT_TRUE(loadedModel()->loaded());
}

TEST_F(ChainProxyPageModelTest, OpensOnceLoadedAndFollowsTheNode)
{
    const auto model = ChainProxyPageModel::create(service);
    EXPECT_FALSE(model->loaded());
    ASSERT_TRUE(test::waitUntil([&] { return model->loaded(); }));
    EXPECT_FALSE(model->nodeComplete());
    EXPECT_FALSE(model->testEnabled()) << "nothing to test before a node is saved";
    EXPECT_TRUE(model->saveEnabled());

    // Created after the load, so it counts only the signals that the save below causes.
    const QSignalSpy changes(model.get(), &ChainProxyPageModel::changed);
    const Json raw{{"type", "socks5"}, {"server", "exit.example"}, {"port", 1080}, {"udp", true}};
    ASSERT_TRUE(test::runTask(service.saveChainExitNode(false, "home", 1080, raw, "exit.example", "socks5")));
    // At least one, since how many signals a save sends is not part of the promise.
    EXPECT_GE(changes.count(), 1);
    EXPECT_TRUE(model->nodeComplete());
    EXPECT_EQ(model->nodeDisplayName(), QStringLiteral("home"));
    // -1 stands for a node that has not been tested yet.
    EXPECT_EQ(model->nodeLastTestEpochMs(), -1);
    EXPECT_TRUE(model->nodeCarriesUdp());
    EXPECT_TRUE(model->testEnabled());
    model->setTesting(true);
    EXPECT_FALSE(model->testEnabled());
    EXPECT_FALSE(model->saveEnabled());
}

TEST_F(ChainProxyPageModelTest, RefusedFirstLoadStillOpensThePage)
{
    // Hold the write queue so the load waits behind it, then let an account
    // switch overtake the load.
    OneShot<bool> hold;
    // Takes the write turn first. The load started by create() then queues behind it under the
    // present generation, and because the generation advances before the hold is released, the
    // load is refused when its turn comes. Any other order would let it succeed.
    auto turn = service.waitForWriteTurn(hold, service.generation());
    const auto model = ChainProxyPageModel::create(service);
    service.advanceGeneration();
    hold.complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return model->loaded(); }));
    EXPECT_FALSE(service.isLoaded()) << "the service itself stays unloaded";
    EXPECT_FALSE(model->nodeComplete());
}

TEST_F(ChainProxyPageModelTest, QuickFillWritesIntoTheEditor)
{
    const auto model = loadedModel();
    model->setEditorText(QStringLiteral("old text"));
    // An error about the old text; filling the editor has to remove it along with that text.
    model->setSaveMessage(QStringLiteral("保存失败：x"));
    ChainProxyQuickFillModel &form = model->quickFill();
    form.setLine(QStringLiteral("socks5://1.2.3.4:1080"));
    form.smartParseExitLine();
    form.fillYamlFromQuickForm();
    // The line has neither a name nor a login, so the host serves as the name and no username or
    // password lines are written.
    EXPECT_EQ(model->editorText(), QStringLiteral("name: \"1.2.3.4\"\ntype: socks5\nserver: \"1.2.3.4\"\nport: 1080\n"));
    EXPECT_FALSE(model->saveMessage());

    // The actions reach the form through the page.
    model->setQuickFillInput(QStringLiteral("a\nb"));
    // The form's input is a single line, so the line break becomes a space.
    EXPECT_EQ(form.line(), QStringLiteral("a b"));
    model->setQuickFillMessage(QStringLiteral("剪贴板为空"), true);
    EXPECT_EQ(form.status(), QStringLiteral("剪贴板为空"));
    EXPECT_TRUE(form.statusIsError());
}

TEST_F(ChainProxyPageModelTest, DialogsAnswerByIdAndNoOnceThePageHasGone)
{
    const auto model = loadedModel();
    QSignalSpy requests(model.get(), &ChainProxyPageModel::dialogRequested);
    QSignalSpy snacks(model.get(), &ChainProxyPageModel::snackRequested);

    std::optional<bool> udp, enable, clear;
    // Starts the task at once and runs up to the dialog's wait. The result is written through a
    // reference, so the optionals are declared before the tasks.
    auto ask = [&](QCoro::Task<bool> task, std::optional<bool> &into) -> QCoro::Task<> { into = co_await task; };
    auto a = ask(model->confirmUdpDirect(QStringLiteral("http")), udp);
    auto b = ask(model->confirmEnableChain(), enable);
    // Both dialogs are open together. The signal carries the id, the kind and the argument, and
    // the id alone says which one an answer belongs to.
    ASSERT_EQ(requests.count(), 2);
    EXPECT_EQ(requests[0][1].toString(), ChainProxyPageModel::kUdpDialog);
    EXPECT_EQ(requests[0][2].toString(), QStringLiteral("http"));
    EXPECT_EQ(requests[1][1].toString(), ChainProxyPageModel::kEnableDialog);
    model->answerDialog(requests[0][0].toInt(), true);
    // The waiting coroutine resumes inside answerDialog, with no turn of the event loop in
    // between.
    EXPECT_EQ(udp, true);
    model->answerDialog(requests[0][0].toInt(), false);
    EXPECT_EQ(udp, true) << "a dialog answers once";

    model->showSnackBar(QStringLiteral("shown"));
    model->unmount();
    EXPECT_EQ(enable, false) << "the open dialog answers no when the page goes";
    // Asked after the unmount, it ends at once with no instead of waiting for an answer that
    // cannot come.
    auto c = ask(model->confirmClearChain(), clear);
    EXPECT_EQ(clear, false);
    EXPECT_EQ(requests.count(), 2) << "no dialog opens after the page has gone";
    model->showSnackBar(QStringLiteral("not shown"));
    ASSERT_EQ(snacks.count(), 1);
    EXPECT_EQ(snacks[0][0].toString(), QStringLiteral("shown"));
    EXPECT_FALSE(model->quickFillShown());
}

TEST_F(ChainProxyPageModelTest, DialogTextsFollowTheType)
{
    const auto model = loadedModel();
    // The http text explains the protocol's limit, while other types get a general text that names
    // the type.
    const QVariantMap http = model->dialogTexts(ChainProxyPageModel::kUdpDialog, QStringLiteral("http"));
    const QVariantMap ss = model->dialogTexts(ChainProxyPageModel::kUdpDialog, QStringLiteral("ss"));
    EXPECT_TRUE(http[QStringLiteral("text")].toString().startsWith(QStringLiteral("HTTP 代理在协议上就没有 UDP 通道")));
    EXPECT_TRUE(ss[QStringLiteral("text")].toString().startsWith(QStringLiteral("这个出口没有声明支持 UDP（ss 的 udp")));
    EXPECT_EQ(http[QStringLiteral("noText")].toString(), QStringLiteral("取消保存"));
    const QVariantMap clearTexts = model->dialogTexts(ChainProxyPageModel::kClearDialog, QString());
    EXPECT_EQ(clearTexts[QStringLiteral("yesText")].toString(), QStringLiteral("删除"));
    // The clear dialog marks its yes button as filled, along with the label for deleting.
    EXPECT_TRUE(clearTexts[QStringLiteral("yesFilled")].toBool());
}

} // namespace
