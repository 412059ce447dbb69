/*
 * Bridges a page in QML to editor actions written as coroutines. Each user command starts a
 * detached coroutine over a shared Session, whose Relay turns the action's questions into signals
 * that carry an id. The asking coroutine sleeps on a OneShot stored under that id until
 * answerEntry or answerConfirm takes it out and completes it. The settings are read from the
 * process-wide service on every call, so the model holds no copy that could go stale.
 */
#include "rules/user_rules/intranet_page_model.h"

#include "rules/internal_network_service.h"
#include "rules/service_load.h"

#include <QPointer>

namespace bw {

// What the actions see of the page. It outlives the model: an action still
// running when the page closes gets "no" to every further question and
// shows nothing.
class IntranetPageModel::Relay final : public IntranetEditorScreen
{
public:
    explicit Relay(IntranetPageModel *model) : m_model(model) {}

    QCoro::Task<std::optional<QString>> askEntry(EntryPrompt prompt) override
    {
        if (!m_model)
            co_return std::nullopt;
        co_return co_await m_model->askEntry(std::move(prompt));
    }
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmText) override
    {
        if (!m_model)
            co_return false;
        co_return co_await m_model->askConfirm(std::move(title), std::move(text), std::move(confirmText), false);
    }
    QCoro::Task<bool> confirmRisk(QString warning) override
    {
        if (!m_model)
            co_return false;
        // A risk request carries only its warning, so the title and the button text stay empty.
        co_return co_await m_model->askConfirm({}, std::move(warning), {}, true);
    }
    void showFloatingMessage(QString text) override
    {
        if (m_model)
            emit m_model->messageRequested(text);
    }

private:
    // Becomes null by itself once the model is destroyed, so the model need not tell the relay
    // that it is going.
    QPointer<IntranetPageModel> m_model;
};

struct IntranetPageModel::Session
{
    // The actions are constructed from the relay, so relay must stay declared before them; it is
    // then also destroyed after them.
    explicit Session(IntranetPageModel *model) : relay(model), actions(relay, internalNetworkService()) {}
    Relay relay;
    IntranetEditorActions actions;
};

namespace {

// Runs one action to its end, keeping the session alive meanwhile.
template <class Start>
void runAction(const std::shared_ptr<IntranetPageModel::Session> &session, Start start)
{
    // The session and the action are parameters, not captures: parameters are moved into the
    // coroutine's frame, while captures would die with this temporary lambda at the end of the
    // statement. The returned task is dropped and the coroutine runs on by itself.
    [](std::shared_ptr<IntranetPageModel::Session> kept, Start begin) -> QCoro::Task<void> {
        co_await begin(kept->actions);
    }(session, std::move(start));
}

} // namespace

IntranetPageModel::IntranetPageModel(QObject *parent) : QObject(parent), m_session(std::make_shared<Session>(this))
{
    // All the properties share this one notify signal, so any change makes QML read every one of
    // them again.
    connect(&internalNetworkService(), &InternalNetworkService::settingsChanged, this, &IntranetPageModel::changed);
}

IntranetPageModel::~IntranetPageModel()
{
    // Whatever is still asked is answered "no"; the waiting actions end.
    const auto entries = std::exchange(m_entries, {});
    // The loop walks a list already taken out of the member, so code woken by an answer can touch
    // the member without disturbing it.
    for (OneShot<std::optional<QString>> answer : entries)
        answer.complete(std::nullopt);
    const auto confirms = std::exchange(m_confirms, {});
    for (OneShot<bool> answer : confirms)
        answer.complete(false);
}

QStringList IntranetPageModel::suffixes() const
{
    return internalNetworkService().settings().domainSuffixes;
}

QStringList IntranetPageModel::cidrs() const
{
    return internalNetworkService().settings().cidrs;
}

bool IntranetPageModel::useSystemDns() const
{
    return internalNetworkService().settings().useSystemDns;
}

bool IntranetPageModel::hasEntries() const
{
    const InternalNetworkSettings s = internalNetworkService().settings();
    return !s.domainSuffixes.isEmpty() || !s.cidrs.isEmpty();
}

bool IntranetPageModel::loaded() const
{
    return internalNetworkService().isLoaded();
}

void IntranetPageModel::open()
{
    QPointer<IntranetPageModel> self(this);
    // The page can close while the settings load, hence the guarded pointer. The signal is sent
    // even if loading raised no settingsChanged, so that loaded is read again.
    [](QPointer<IntranetPageModel> self) -> QCoro::Task<void> {
        co_await ensureInternalNetworkLoaded(internalNetworkService());
        if (self)
            emit self->changed();
    }(self);
}

void IntranetPageModel::addSuffix()
{
    runAction(m_session, [](IntranetEditorActions &a) { return a.addDomainSuffix(); });
}

void IntranetPageModel::addCidr()
{
    runAction(m_session, [](IntranetEditorActions &a) { return a.addCidr(); });
}

void IntranetPageModel::deleteSuffix(const QString &suffix)
{
    // Captured by value, because the action may still be running when the caller's string is gone.
    runAction(m_session, [suffix](IntranetEditorActions &a) { return a.deleteDomainSuffix(suffix); });
}

void IntranetPageModel::deleteCidr(const QString &cidr)
{
    runAction(m_session, [cidr](IntranetEditorActions &a) { return a.deleteCidr(cidr); });
}

void IntranetPageModel::clearAll()
{
    runAction(m_session, [](IntranetEditorActions &a) { return a.clearAll(); });
}

void IntranetPageModel::setUseSystemDns(bool use)
{
    runAction(m_session, [use](IntranetEditorActions &a) { return a.toggleUseSystemDns(use); });
}

QCoro::Task<std::optional<QString>> IntranetPageModel::askEntry(EntryPrompt prompt)
{
    // Both kinds of request draw from one counter: an entry that gets 1 and a confirmation after
    // it that gets 2 can never be mixed up.
    const int id = m_nextId++;
    OneShot<std::optional<QString>> answer;
    // Stored before the signal goes out, since a directly connected handler may answer during the
    // emit. An answer that found no entry would be dropped and the wait would never end.
    m_entries.insert(id, answer);
    m_validators.insert(id, prompt.validator);
    emit entryRequested(id, prompt.title, prompt.hint, prompt.explanation);
    // Nothing after this wait touches a member: the destructor may be what ended it.
    std::optional<QString> text = co_await answer;
    co_return text;
}

QCoro::Task<bool> IntranetPageModel::askConfirm(QString title, QString text, QString confirmText, bool risk)
{
    const int id = m_nextId++;
    OneShot<bool> answer;
    m_confirms.insert(id, answer);
    if (risk)
        emit riskRequested(id, text);
    else
        emit confirmRequested(id, title, text, confirmText);
    const bool confirmed = co_await answer;
    co_return confirmed;
}

QString IntranetPageModel::validateEntry(int id, const QString &text) const
{
    // An unknown or already answered id gives an empty validator, which counts as "no error".
    const EntryValidator validator = m_validators.value(id);
    if (!validator)
        return {};
    return validator(text).value_or(QString());
}

void IntranetPageModel::answerEntry(int id, const QVariant &text)
{
    m_validators.remove(id);
    if (!m_entries.contains(id))
        return;
    // Taken out before it is completed, so a second answer to the same id finds nothing and is
    // ignored.
    OneShot<std::optional<QString>> answer = m_entries.take(id);
    // An undefined or null value means cancelled. Text is trimmed, so "  corp " arrives as "corp",
    // and blanks alone arrive as an empty text, not as a cancel.
    if (text.isValid() && !text.isNull() && text.canConvert<QString>())
        answer.complete(text.toString().trimmed());
    else
        answer.complete(std::nullopt);
}

void IntranetPageModel::answerConfirm(int id, bool confirmed)
{
    if (!m_confirms.contains(id))
        return;
    OneShot<bool> answer = m_confirms.take(id);
    answer.complete(confirmed);
}

} // namespace bw
