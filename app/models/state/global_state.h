#pragma once

// The app-wide state that belongs to no provider: the handle of the root
// view's navigation, short notices, the common confirm dialog, the platform
// accent colour and the setup state of the last apply.
//
// Screens live in QML. The root view hands in its navigation object; notices
// and dialogs are raised as signals that the root view's notice host and
// dialog host (QML) show, and a dialog's answer comes back by its id.

#include "models/records/common_message.h"
#include "models/records/derived_states.h"
#include "models/state/text_metrics.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

// What the build says about this package.
struct PackageInfo
{
    QString version;
    QString buildNumber;
    QString bundleId;
    bool operator==(const PackageInfo &) const = default;
};

class GlobalState final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kNoticeMs = 3000;

    explicit GlobalState(QObject *parent = nullptr) : QObject(parent) {}

    // The root view's navigation; no current context until it is set.
    void setNavigator(QObject *navigator) { m_navigator = navigator; }
    QObject *navigator() const { return m_navigator; }
    bool hasNavigatorContext() const { return !m_navigator.isNull(); }

    // Shows a short notice (3 s unless told) with an optional action. An empty
    // text, or no navigator yet, shows nothing. Logged as "message: <text>"
    // unless quiet.
    void showNotifier(const QString &text, std::optional<MessageActionState> action = std::nullopt,
                      bool quiet = false, qint64 durationMs = kNoticeMs);
    // Runs the action of the notice with that id (the notice host calls it).
    Q_INVOKABLE void triggerNoticeAction(const QString &id);

    // The common message dialog: title (tipTitle() when empty), message, a
    // cancel button when cancelable, always a confirm button, and the backdrop
    // blur unless turned off. done gets true for confirm, false for cancel and
    // nothing when the dialog was dismissed otherwise (or cannot be shown).
    void showMessage(const QString &message, std::function<void(std::optional<bool>)> done,
                     const QString &title = QString(), bool cancelable = true, bool blur = true);
    // The dialog host's answer: a bool for a button, anything else for a dismissal.
    Q_INVOKABLE void answerMessage(int id, const QVariant &result);
    // A dialog named by its QML type, shown above every page by the window's
    // overlay; done gets what it closed with, nothing when dismissed or when
    // no window shows dialogs.
    void showAppDialog(const QString &name, const QVariantMap &properties,
                       std::function<void(std::optional<QVariant>)> done);
    // The overlay's answer: undefined (an invalid variant) for a dismissal.
    Q_INVOKABLE void answerAppDialog(int id, const QVariant &result);
    // Dialogs handed to the dialog host and not answered yet: those on screen
    // now, so that nothing that asks on its own opens over them.
    int openModalDialogCount() const { return int(m_pendingDialogs.size() + m_pendingAppDialogs.size()); }

    // The default dialog title: the catalogue message "tip".
    static QString tipTitle();
    // Where catalogue messages come from. The message catalogues sit above the
    // state, so the app entry installs them; until then a key reads as itself.
    static void setCatalogueText(std::function<QString(const QString &key)> lookup);

    // The platform's accent colour, the colour scheme's seed when the theme
    // names none.
    quint32 accentColor() const { return m_accentColor; }
    void setAccentColor(quint32 argb) { m_accentColor = argb; }

    // The core palette of the platform's dynamic colours, as the platform gave
    // it; none until start-up stores one (it may stay none).
    std::optional<QList<quint32>> corePalette;

    // The checksum the core executable is expected to have; the empty text
    // means none is built in. Start-up sets it once: a second set is refused
    // (false) and changes nothing.
    [[nodiscard]] bool setExpectedCoreChecksum(const QString &text);
    const std::optional<QString> &expectedCoreChecksum() const { return m_expectedCoreChecksum; }

    // The package information, set once by start-up the same way.
    [[nodiscard]] bool setPackageInfo(const PackageInfo &info);
    const std::optional<PackageInfo> &packageInfo() const { return m_packageInfo; }
    // Tests stand in a package of their own, past the set-once rule, and put
    // back the one before; nothing else calls this.
    void replacePackageInfoForTesting(std::optional<PackageInfo> info) { m_packageInfo = std::move(info); }

    // The setup state of the configuration last handed to the core.
    std::optional<SetupState> lastSetupState;

    // The text metrics of the latest root build; both absent before the first.
    const std::shared_ptr<TextMeasurer> &textMeasurer() const { return m_textMeasurer; }
    const std::shared_ptr<ScaleRecord> &scaleRecord() const { return m_scaleRecord; }
    // A root build: a new measurer and a new scale record, both with empty caches.
    void replaceTextMetrics(QObject *context, double textScale);

    // Until a first start-up push ended with a known receipt, start-up still
    // owes the core its configuration; it turns false once and stays so.
    bool needInitStatus = true;
    // When the proxy began running, while it runs.
    std::optional<QDateTime> runStartedAt;

signals:
    void noticeRequested(const QString &id, const QString &text, const QString &actionText, int durationMs);
    void messageRequested(int id, const QString &title, const QString &message, bool cancelable, bool blur);
    void appDialogRequested(int id, const QString &name, const QVariantMap &properties);

private:
    Q_DISABLE_COPY_MOVE(GlobalState)

    QPointer<QObject> m_navigator;
    std::shared_ptr<TextMeasurer> m_textMeasurer;
    std::shared_ptr<ScaleRecord> m_scaleRecord;
    std::optional<QString> m_expectedCoreChecksum;
    std::optional<PackageInfo> m_packageInfo;
    quint32 m_accentColor = 0xFFD8C0C3;
    int m_nextDialogId = 1;
    QHash<int, std::function<void(std::optional<bool>)>> m_pendingDialogs;
    QHash<int, std::function<void(std::optional<QVariant>)>> m_pendingAppDialogs;
    QHash<QString, MessageActionState> m_noticeActions;
};

// The one global state of the process.
GlobalState &globalState();

} // namespace bw
