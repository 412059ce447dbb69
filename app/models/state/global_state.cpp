/*
 * Raises notices and dialogs as signals and matches what comes back by id. A request stores its
 * callback or action under a fresh id and then emits; the host later returns that id, which
 * removes the entry and runs it. Without a navigator a notice is dropped, while a dialog reports a
 * dismissal at once. The set-once start-up values and the text metrics sit beside this and take no
 * part in it.
 */
#include "models/state/global_state.h"

#include "models/records/app_log.h"
#include "platform/unique_id.h"

namespace bw {

bool GlobalState::setExpectedCoreChecksum(const QString &text)
{
    if (m_expectedCoreChecksum)
        return false;
    m_expectedCoreChecksum = text;
    return true;
}

bool GlobalState::setPackageInfo(const PackageInfo &info)
{
    if (m_packageInfo)
        return false;
    m_packageInfo = info;
    return true;
}

void GlobalState::showNotifier(const QString &text, std::optional<MessageActionState> action, bool quiet,
                               qint64 durationMs)
{
    if (text.isEmpty() || !hasNavigatorContext())
        return;
    CommonMessage m;
    m.id = uuidV4();
    m.text = text;
    m.duration = std::chrono::milliseconds(durationMs);
    m.actionState = std::move(action);
    if (!quiet)
        appLog(QStringLiteral("message: ") + text);
    QString actionText;
    if (m.actionState) {
        actionText = m.actionState->actionText;
        m_noticeActions.insert(m.id, *m.actionState);
        // An action outlives its notice only briefly: the host may report the
        // tap just as the notice goes.
        if (m_noticeActions.size() > 16)
            m_noticeActions.erase(m_noticeActions.begin());
    }
    emit noticeRequested(m.id, m.text, actionText, int(durationMs));
}

void GlobalState::triggerNoticeAction(const QString &id)
{
    const auto it = m_noticeActions.constFind(id);
    if (it == m_noticeActions.constEnd())
        return;
    // Copied and removed before it runs, so a second tap finds nothing and the action is free to
    // raise notices that change this hash.
    const MessageActionState action = *it;
    m_noticeActions.remove(id);
    action.action();
}

void GlobalState::showMessage(const QString &message, std::function<void(std::optional<bool>)> done,
                              const QString &title, bool cancelable, bool blur)
{
    if (!hasNavigatorContext()) {
        if (done)
            done(std::nullopt);
        return;
    }
    // Both kinds of dialog draw from this one counter, so an id is never pending in both hashes.
    const int id = m_nextDialogId++;
    // Stored before the emit, because a directly connected host may answer while the signal is
    // still being delivered.
    m_pendingDialogs.insert(id, std::move(done));
    emit messageRequested(id, title.isEmpty() ? tipTitle() : title, message, cancelable, blur);
}

void GlobalState::showAppDialog(const QString &name, const QVariantMap &properties,
                                std::function<void(std::optional<QVariant>)> done)
{
    // With no receiver the signal would reach nobody and the callback would wait forever, so this
    // case is answered as a dismissal.
    if (!hasNavigatorContext() || receivers(SIGNAL(appDialogRequested(int, QString, QVariantMap))) == 0) {
        appLog(QStringLiteral("[dialog] %1 not shown: no dialog host attached").arg(name), LogLevel::warning);
        if (done)
            done(std::nullopt);
        return;
    }
    const int id = m_nextDialogId++;
    m_pendingAppDialogs.insert(id, std::move(done));
    emit appDialogRequested(id, name, properties);
}

void GlobalState::answerAppDialog(int id, const QVariant &result)
{
    // Taking the entry out makes a repeated or unknown id yield an empty function, which ends
    // here.
    auto done = m_pendingAppDialogs.take(id);
    if (!done)
        return;
    if (result.isValid())
        done(result);
    else
        done(std::nullopt);
}

void GlobalState::answerMessage(int id, const QVariant &result)
{
    auto done = m_pendingDialogs.take(id);
    if (!done)
        return;
    // The type must be exactly bool: false means cancel, but an integer 1 or the text "true"
    // counts as a dismissal.
    if (result.typeId() == QMetaType::Bool)
        done(result.toBool());
    else
        done(std::nullopt);
}

namespace {

std::function<QString(const QString &)> &catalogueText()
{
    static std::function<QString(const QString &)> lookup;
    return lookup;
}

} // namespace

void GlobalState::setCatalogueText(std::function<QString(const QString &key)> lookup)
{
    catalogueText() = std::move(lookup);
}

QString GlobalState::tipTitle()
{
    const QString key = QStringLiteral("tip");
    return catalogueText() ? catalogueText()(key) : key;
}

void GlobalState::replaceTextMetrics(QObject *context, double textScale)
{
    auto measurer = std::make_shared<TextMeasurer>();
    measurer->context = context;
    measurer->textScale = textScale;
    auto record = std::make_shared<ScaleRecord>();
    record->context = context;
    record->textScale = textScale;
    m_textMeasurer = std::move(measurer);
    m_scaleRecord = std::move(record);
}

GlobalState &globalState()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static GlobalState *instance = new GlobalState;
    return *instance;
}

} // namespace bw
