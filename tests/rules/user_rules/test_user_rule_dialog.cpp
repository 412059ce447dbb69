/*
 * Exercises the rule dialog without a window: the hint lookup for typed application names, the
 * preview sentences, the model's path from open through setText to saveUserRuleDialog, and the
 * openers that ask a host to show a dialog. The model is reopened within a test, so open has to
 * set the match and the target's state anew from its arguments. In the last test the code plays
 * the host itself, catching the request signal and sending an answer back by id. Rules cross that
 * border as variants, which is why the round trip through a variant is checked too.
 */
#include "rules/user_rules/user_rule_dialog.h"

#include "models/state/global_state.h"
#include "rules/user_rules/rule_dialog_openers.h"
#include "rules/user_rules/rules_page_context.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace bw;

namespace {

TEST(ProcessAppCatalogueTest, KeysShareTheirHints)
{
    // There are more keys than hints because several keys point to one record. A new key changes
    // the first number, a new hint both.
    EXPECT_EQ(processAppCatalogue().size(), 84);
    EXPECT_EQ(processAppHintCount(), 29);
    // Holds pointers, so keys sharing a record count once. Reaching 29, the hint count above,
    // means that no hint is left without a key.
    QSet<const ProcessRuleHint *> distinct;
    for (const ProcessRuleHint *hint : processAppCatalogue())
        distinct.insert(hint);
    EXPECT_EQ(distinct.size(), 29) << "every hint is reached by some key";
    // Compares addresses, not texts, so two records with equal wording would fail.
    EXPECT_EQ(processAppCatalogue().value("chrome.exe"), processAppCatalogue().value("org.mozilla.firefox"))
        << "one record for all browsers";
}

TEST(ProcessAppCatalogueTest, WhatTheUserTypedFindsItsHint)
{
    // The lookup has to see through quotes, outer blanks, a leading path and letter case. It does
    // not guess further: "wechat.app" finds nothing, and "dir/" leaves no name after its last
    // separator.
    const struct
    {
        QString typed;
        std::optional<QString> title;
    } cases[] = {
        {"WeChat", "微信 主进程已覆盖"},
        {"\"Feishu\"", "飞书 主进程已覆盖"},
        {"'lark.exe'", "Lark 主进程已覆盖"},
        {R"(C:\Program Files\JetBrains\bin\IDEA64.EXE)", "IDEA 自身的网络已覆盖"},
        {"/Applications/Cursor", "Cursor 自身的网络已覆盖"},
        {"  subl  ", "Sublime 自身的网络已覆盖"},
        {"com.microsoft.emmx", "浏览器整体加到直连可能让你无法访问被限制的网站"},
        {"WINWORD.exe", "已识别到文档编辑器的常见进程名"},
        {"wechat.app", std::nullopt},
        {"   ", std::nullopt},
        {"dir/", std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<ProcessRuleHint> hint = lookupProcessHint(c.typed);
        // Once both sides agree on having a value, *c.title below can be read whenever hint is
        // set. On a mismatch the test stops here.
        ASSERT_EQ(hint.has_value(), c.title.has_value()) << c.typed.toStdString();
        if (hint)
            EXPECT_EQ(hint->title, *c.title) << c.typed.toStdString();
    }
}

TEST(ProcessAppCatalogueTest, TemplatesFillInTheirParts)
{
    const ProcessRuleHint idea = *lookupProcessHint("idea");
    EXPECT_EQ(idea.severity, ProcessHintSeverity::advice);
    EXPECT_EQ(idea.body, "IDEA 里 Run/Debug 跑的程序通常是独立的 `java.exe` 等进程，本条规则匹配不到它们。\n\n"
                         "建议优先：用「管理内网」入口配置公司域名后缀和网段，覆盖面更准，影响更小。\n\n"
                         "备选：单独加 `PROCESS-NAME,java.exe,DIRECT`，但这会让本机所有 `java.exe` 程序都直连——副作用较大。");
    // The CLion text shares the advice about the intranet entry with IDEA but has no java.exe
    // alternative, so that last paragraph depends on the application.
    const ProcessRuleHint clion = *lookupProcessHint("clion64.exe");
    EXPECT_EQ(clion.body, "CLion 里 Run/Debug 跑的程序是独立进程，本条规则匹配不到它。\n\n"
                          "建议优先：用「管理内网」入口配置公司域名后缀和网段，覆盖面更准，影响更小。");
    // The CDN remark belongs to Feishu and must not leak into the WeChat text, although their
    // titles follow the same pattern.
    EXPECT_TRUE(lookupProcessHint("feishu")->body.contains("CDN"));
    EXPECT_FALSE(lookupProcessHint("wechat")->body.contains("CDN"));
    EXPECT_TRUE(lookupProcessHint("wechat")->body.contains("子进程"));
    EXPECT_EQ(lookupProcessHint("chrome")->severity, ProcessHintSeverity::warning);
    // Icons go by group, not by application: the two development tools share one, and a chat
    // program shares another with a document editor, while a browser differs from the chat
    // program.
    EXPECT_EQ(lookupProcessHint("code")->icon, lookupProcessHint("idea")->icon);
    EXPECT_EQ(lookupProcessHint("qq")->icon, lookupProcessHint("excel.exe")->icon);
    EXPECT_NE(lookupProcessHint("qq")->icon, lookupProcessHint("chrome")->icon);
}

TEST(UserRuleDialogTest, PreviewSentences)
{
    // The two process rows show that the sentence is not simply a subject joined to a target: with
    // reject the subject is called a process, with proxy an application.
    const struct
    {
        UserRuleMatch match;
        UserRuleTarget target;
        QString sentence;
    } cases[] = {
        {UserRuleMatch::suffix, UserRuleTarget::direct, "a.example 及其子域名都走直连"},
        {UserRuleMatch::exact, UserRuleTarget::proxy, "只有 a.example 这一个域名走代理"},
        {UserRuleMatch::keyword, UserRuleTarget::reject, "所有包含 \"a.example\" 的网址都禁止联网"},
        {UserRuleMatch::ipcidr, UserRuleTarget::direct, "a.example 范围内的 IP 走直连"},
        {UserRuleMatch::process, UserRuleTarget::reject, "a.example 这个进程的联网会被阻止"},
        {UserRuleMatch::process, UserRuleTarget::proxy, "a.example 这个应用的所有流量都走代理"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rulePreviewSentence("a.example", c.match, c.target), c.sentence);
}

TEST(UserRuleDialogTest, AnAddressUnderADomainMatchBecomesAnAddressRule)
{
    UserRuleDialogModel dialog;
    // With neither a rule to edit nor an initial match, the model starts at suffix.
    dialog.open(std::nullopt, UserRuleTarget::direct, std::nullopt);
    EXPECT_EQ(dialog.match(), UserRuleMatch::suffix);
    dialog.setText("10.0.0.0/8");
    EXPECT_EQ(dialog.match(), UserRuleMatch::ipcidr);
    EXPECT_EQ(dialog.preview(), "10.0.0.0/8 范围内的 IP 走直连");

    // A keyword match is kept, because text that looks like an address is still a valid keyword.
    // Suffix and exact give way to ipcidr.
    dialog.open(std::nullopt, UserRuleTarget::direct, UserRuleMatch::keyword);
    dialog.setText("10.0.0.0/8");
    EXPECT_EQ(dialog.match(), UserRuleMatch::keyword);

    dialog.open(std::nullopt, UserRuleTarget::reject, UserRuleMatch::exact);
    dialog.setText("192.168.1.1");
    EXPECT_EQ(dialog.match(), UserRuleMatch::ipcidr);
}

TEST(UserRuleDialogTest, AnInvalidPatternNeverCloses)
{
    UserRuleDialogModel dialog;
    dialog.open(std::nullopt, UserRuleTarget::direct, std::nullopt);
    // The comma makes this one pattern invalid; it is not split into two rules.
    dialog.setText("a.example,b.example");
    ASSERT_TRUE(dialog.error());
    EXPECT_FALSE(dialog.canSave());
    EXPECT_FALSE(dialog.preview());
    // A refused save gives an empty optional and leaves the error standing, so the dialog can stay
    // open and go on showing it.
    EXPECT_FALSE(dialog.saveUserRuleDialog(5));
    EXPECT_TRUE(dialog.error());

    // Blank text is a state of its own: no error is shown, yet it cannot be saved. Testing error()
    // alone is therefore not enough to enable a save button.
    dialog.setText("  ");
    EXPECT_FALSE(dialog.error());
    EXPECT_FALSE(dialog.preview());
    EXPECT_FALSE(dialog.hint());
    EXPECT_FALSE(dialog.canSave());
}

TEST(UserRuleDialogTest, AddingAndEditingAnswerTheirRule)
{
    UserRuleDialogModel dialog;
    dialog.open(std::nullopt, UserRuleTarget::proxy, std::nullopt);
    dialog.setText("https://www.Example.com/path");
    // The argument becomes createdAt of a new rule. Its id and order stay 0, so the model does not
    // number the rule itself.
    const std::optional<UserRule> added = dialog.saveUserRuleDialog(1234);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->id, 0);
    EXPECT_EQ(added->order, 0);
    EXPECT_EQ(added->createdAt, 1234);
    EXPECT_EQ(added->target, UserRuleTarget::proxy);
    EXPECT_FALSE(added->pattern.contains("https")) << added->pattern.toStdString();

    // Values in order of the fields: id 77, order 9, lastError "bad" and createdAt 555 are the
    // ones followed below.
    const UserRule existing{77, "old.example", UserRuleMatch::exact, UserRuleTarget::reject, false, 9, "bad", 555};
    // The existing rule outranks the other two arguments: its match stays exact although process
    // is passed.
    dialog.open(existing, UserRuleTarget::direct, UserRuleMatch::process);
    EXPECT_TRUE(dialog.editing());
    EXPECT_EQ(dialog.text(), "old.example");
    EXPECT_EQ(dialog.match(), UserRuleMatch::exact);
    EXPECT_FALSE(dialog.enabled());
    dialog.setText("new.example");
    // For an edit the time passed in is ignored: createdAt stays 555, not 999. The old error text
    // is dropped with the save.
    const std::optional<UserRule> edited = dialog.saveUserRuleDialog(999);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->id, 77);
    EXPECT_EQ(edited->order, 9);
    EXPECT_EQ(edited->createdAt, 555);
    EXPECT_EQ(edited->pattern, "new.example");
    EXPECT_FALSE(edited->lastError);

    // A deletion travels in the same form as a saved rule, so whoever receives the answer must
    // test for the marker before treating it as an edit.
    EXPECT_TRUE(isUserRuleDeleteMarker(*userRuleFromVariant(dialog.deleteMarker())));
    EXPECT_EQ(userRuleFromVariant(userRuleToVariant(existing)), existing) << "ids and times survive the trip";
}

TEST(RuleDialogOpenersTest, TheHostShowsTheDialogByNameAndItsAnswerComesBack)
{
    QObject navigator;
    globalState().setNavigator(&navigator);
    QStringList names;
    QVariantMap shown;
    QVariant answer;
    const auto c = QObject::connect(&globalState(), &GlobalState::appDialogRequested,
                                    [&](int id, const QString &name, const QVariantMap &properties) {
                                        names.append(name);
                                        shown = properties;
                                        // Queued, so the answer arrives on a later turn of the
                                        // event loop and not inside the signal that asks for it.
                                        // The variable answer is captured by reference, so it must
                                        // be set before the opener runs.
                                        QMetaObject::invokeMethod(
                                            &globalState(), [id, &answer] { globalState().answerAppDialog(id, answer); },
                                            Qt::QueuedConnection);
                                    });
    const UserRule existing{5, "a.example", UserRuleMatch::exact, UserRuleTarget::proxy, true, 2, std::nullopt, 9};
    answer = userRuleToVariant(existing);
    EXPECT_EQ(test::runTask(openUserRuleDialog(existing, UserRuleTarget::reject, std::nullopt)), existing);
    EXPECT_EQ(shown["defaultTarget"], "reject");
    EXPECT_EQ(shown["initialMatch"], "");
    // An invalid variant plays a dialog dismissed without a result; the opener turns it into an
    // empty optional.
    answer = QVariant();
    EXPECT_FALSE(test::runTask(openUserRuleDialog(std::nullopt, UserRuleTarget::direct, UserRuleMatch::process)));
    EXPECT_EQ(shown["initialMatch"], "process");
    EXPECT_FALSE(shown["existing"].isValid());

    answer = QStringLiteral("bulkBlocklist");
    EXPECT_EQ(test::runTask(openQuickRuleWizard()), RejectIntent::bulkBlocklist);
    // An intent name that is not known counts as no answer, just like a dismissal.
    answer = QStringLiteral("nonsense");
    EXPECT_FALSE(test::runTask(openQuickRuleWizard()));
    EXPECT_EQ(names, (QStringList{"UserRuleDialog", "UserRuleDialog", "QuickRuleWizard", "QuickRuleWizard"}));
    // The global state outlives this test, while the handler refers to local variables, so the
    // connection must end here.
    QObject::disconnect(c);
}

} // namespace
