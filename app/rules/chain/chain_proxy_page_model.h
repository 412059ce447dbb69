#pragma once

// The chain proxy page's view model: the page state the actions read and
// write, the service's node as the page shows it, the quick-fill form, and
// the page's dialogs and floating messages, which the QML page raises on
// request and answers by id.
//
// The actions keep the model alive while they run (it is shared), so a page
// closed in the middle of one leaves a model that answers mounted() false,
// raises nothing and answers every dialog no.

#include "rules/chain/chain_page_context.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace bw {

class ChainProxyQuickFillModel;
class ProxyChainService;
template <typename T>
class OneShot;

class ChainProxyPageModel final : public QObject,
                                  public ChainProxyPageContext,
                                  public std::enable_shared_from_this<ChainProxyPageModel>
{
    Q_OBJECT
    Q_PROPERTY(bool mounted READ mounted NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    Q_PROPERTY(bool testEnabled READ testEnabled NOTIFY changed)
    Q_PROPERTY(QString editorText READ editorText WRITE setEditorText NOTIFY changed)
    Q_PROPERTY(bool hasEditorError READ hasEditorError NOTIFY changed)
    Q_PROPERTY(QString editorError READ editorErrorText NOTIFY changed)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    // "" (the default text colour), "success" (the primary colour) or
    // "error".
    Q_PROPERTY(QString messageTone READ messageTone NOTIFY changed)
    Q_PROPERTY(bool chainEnabled READ chainEnabled NOTIFY changed)
    Q_PROPERTY(bool nodeComplete READ nodeComplete NOTIFY changed)
    Q_PROPERTY(QString nodeDisplayName READ nodeDisplayName NOTIFY changed)
    Q_PROPERTY(QString nodeType READ nodeType NOTIFY changed)
    Q_PROPERTY(QString nodeServer READ nodeServer NOTIFY changed)
    Q_PROPERTY(int nodePort READ nodePort NOTIFY changed)
    // -1 when never tested.
    Q_PROPERTY(qint64 nodeLastTestEpochMs READ nodeLastTestEpochMs NOTIFY changed)
    Q_PROPERTY(bool nodeAllowUdpDirect READ nodeAllowUdpDirect NOTIFY changed)
    Q_PROPERTY(bool nodeCarriesUdp READ nodeCarriesUdp NOTIFY changed)
    // What the saved node's card shows (savedExitNodeCardFields): no raw field.
    Q_PROPERTY(QVariantMap savedNode READ savedNode NOTIFY changed)
    Q_PROPERTY(QObject *quickFill READ quickFillObject CONSTANT)

public:
    // Starts the service's first load; loaded turns true when it has
    // finished, also when it was refused or failed: the page then shows the
    // node the service holds.
    static std::shared_ptr<ChainProxyPageModel> create(ProxyChainService &service);
    static std::shared_ptr<ChainProxyPageModel> create();
    ~ChainProxyPageModel() override;

    ChainPage page() { return shared_from_this(); }
    // The page has gone: nothing more is raised, and open dialogs answer no.
    void unmount();
    // The service's first load has ended (the model's own load step calls it).
    void markLoaded();

    // What the actions use.
    bool mounted() const override { return m_mounted; }
    void showSnackBar(const QString &text) override;
    bool busy() const override { return m_busy; }
    void setBusy(bool busy) override;
    bool saving() const override { return m_saving; }
    void setSaving(bool saving) override;
    bool testing() const override { return m_testing; }
    void setTesting(bool testing) override;
    bool loaded() const override { return m_loaded; }
    std::optional<QString> saveMessage() const override { return m_editorError; }
    void setSaveMessage(std::optional<QString> text) override;
    std::optional<ChainTestStatus> testStatus() const override { return m_message; }
    void setTestStatus(std::optional<ChainTestStatus> status) override;
    QString editorText() const override { return m_editorText; }
    void setEditorText(const QString &text) override;
    bool quickFillShown() const override { return m_mounted; }
    void setQuickFillInput(const QString &text) override;
    void setQuickFillMessage(const QString &text, bool isError) override;
    void smartParseExitLine() override;
    QCoro::Task<bool> confirmUdpDirect(QString type) override;
    QCoro::Task<bool> confirmEnableChain() override;
    QCoro::Task<bool> confirmClearChain() override;

    ChainProxyQuickFillModel &quickFill() { return *m_quickFill; }
    QObject *quickFillObject() const;

    // The quick-fill's "填入下方": its YAML replaces the editor's text.
    Q_INVOKABLE void fillEditorFromQuickFill(const QString &text);

    // The page's controls.
    Q_INVOKABLE void save();
    Q_INVOKABLE void testConnection();
    Q_INVOKABLE void clearNode();
    Q_INVOKABLE void switchChain(bool enabled);
    Q_INVOKABLE void pasteEditorFromClipboard();
    Q_INVOKABLE void pasteQuickFillFromClipboard();

    // The dialog a dialogRequested named: title, text, noText, yesText and
    // yesFilled (the yes button is a filled one).
    Q_INVOKABLE QVariantMap dialogTexts(const QString &kind, const QString &type) const;
    // The page's answer to a dialog: yes only for its yes button; a dialog
    // closed without a choice answers no.
    Q_INVOKABLE void answerDialog(int id, bool yes);

    bool saveEnabled() const { return !m_busy && !m_testing; }
    bool testEnabled() const { return saveEnabled() && nodeComplete(); }
    bool hasEditorError() const { return m_editorError.has_value(); }
    QString editorErrorText() const { return m_editorError.value_or(QString()); }
    bool hasMessage() const { return m_message.has_value(); }
    QString messageText() const { return m_message ? m_message->text : QString(); }
    QString messageTone() const;
    bool chainEnabled() const;
    bool nodeComplete() const;
    QString nodeDisplayName() const;
    QString nodeType() const;
    QString nodeServer() const;
    int nodePort() const;
    qint64 nodeLastTestEpochMs() const;
    bool nodeAllowUdpDirect() const;
    bool nodeCarriesUdp() const;
    QVariantMap savedNode() const;

    // The kinds dialogRequested names.
    static inline const QString kUdpDialog = QStringLiteral("udpDirect");
    static inline const QString kEnableDialog = QStringLiteral("enableChain");
    static inline const QString kClearDialog = QStringLiteral("clearChain");

signals:
    void changed();
    // Show text in the 4 s floating bar.
    void snackRequested(const QString &text);
    // Open the dialog of kind (its texts from dialogTexts) and answer it
    // with answerDialog(id, ...).
    void dialogRequested(int id, const QString &kind, const QString &type);
    // Close every open dialog: the page is going.
    void dialogsDismissed();

private:
    explicit ChainProxyPageModel(ProxyChainService &service);
    QCoro::Task<bool> ask(QString kind, QString type);
    template <typename T>
    void assign(T &field, T value);

    QPointer<ProxyChainService> m_service;
    ChainProxyQuickFillModel *m_quickFill = nullptr;
    bool m_mounted = true;
    bool m_loaded = false;
    bool m_busy = false;
    bool m_saving = false;
    bool m_testing = false;
    std::optional<QString> m_editorError;
    std::optional<ChainTestStatus> m_message;
    QString m_editorText;
    int m_nextDialogId = 1;
    QHash<int, std::shared_ptr<OneShot<bool>>> m_openDialogs;
};

// The QML page's hold on its model: made with the page, and unmounting the
// model when the page is destroyed.
class ChainProxyPageHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *model READ modelObject CONSTANT)
public:
    explicit ChainProxyPageHost(QObject *parent = nullptr);
    ~ChainProxyPageHost() override;
    QObject *modelObject() const { return m_model.get(); }
    const std::shared_ptr<ChainProxyPageModel> &model() const { return m_model; }

private:
    std::shared_ptr<ChainProxyPageModel> m_model;
};

// The Tools page opens the chain proxy page by this name (a QML type of the
// Brindlewave module).
inline const QString kChainProxyPageRoute = QStringLiteral("ChainProxyPage");

} // namespace bw
