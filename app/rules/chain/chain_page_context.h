#pragma once

// What the chain proxy page lends its actions: whether it is still shown, its
// state, its floating message and its dialogs. The page's view model
// implements it; the actions never keep a dialog's answer beyond the step that
// asked.
//
// Lifetime: the page holds its context in a shared_ptr and each action keeps a
// copy while it runs, so a context outlives its page. Once the page is gone,
// mounted() answers false and every other call must still be safe (doing
// nothing is fine): the actions ask mounted() after every await.

#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

// The colour the test status is shown in.
enum class ChainStatusTone { plain, success, error };

struct ChainTestStatus
{
    QString text;
    ChainStatusTone tone = ChainStatusTone::plain;
    bool operator==(const ChainTestStatus &) const = default;
};

class ChainProxyPageContext
{
public:
    virtual ~ChainProxyPageContext() = default;

    // --- the page ---------------------------------------------------------
    virtual bool mounted() const = 0;
    // A floating message for 4 s; shown only while the page is.
    virtual void showSnackBar(const QString &text) = 0;

    // --- the page state -----------------------------------------------------
    // An action is running (save, clear or toggle).
    virtual bool busy() const = 0;
    virtual void setBusy(bool busy) = 0;
    virtual bool saving() const = 0;
    virtual void setSaving(bool saving) = 0;
    virtual bool testing() const = 0;
    virtual void setTesting(bool testing) = 0;
    // The page has the service's state.
    virtual bool loaded() const = 0;
    // The text under the paste editor (the page's editorError); none hides it.
    virtual std::optional<QString> saveMessage() const = 0;
    virtual void setSaveMessage(std::optional<QString> text) = 0;
    // The message box under the buttons; none hides it.
    virtual std::optional<ChainTestStatus> testStatus() const = 0;
    virtual void setTestStatus(std::optional<ChainTestStatus> status) = 0;
    // The paste editor's text; a set leaves no selection.
    virtual QString editorText() const = 0;
    virtual void setEditorText(const QString &text) = 0;

    // --- the quick-fill form --------------------------------------------------
    virtual bool quickFillShown() const = 0;
    // Its input field; a set leaves no selection.
    virtual void setQuickFillInput(const QString &text) = 0;
    // Its message line, marked as an error or not.
    virtual void setQuickFillMessage(const QString &text, bool isError) = 0;
    // The form's own parse of its input: fills its fields or shows its error.
    virtual void smartParseExitLine() = 0;

    // --- the dialogs (closing one without a choice answers false) ------------
    // "这个出口不承载 UDP": true only for "接受风险并保存"; its text depends on
    // the type ("http" has its own).
    virtual QCoro::Task<bool> confirmUdpDirect(QString type) = 0;
    // "确认启用链式代理？": true only for "我明白了，启用".
    virtual QCoro::Task<bool> confirmEnableChain() = 0;
    // "清除已配置节点": true only for "删除".
    virtual QCoro::Task<bool> confirmClearChain() = 0;
};

using ChainPage = std::shared_ptr<ChainProxyPageContext>;

} // namespace bw
