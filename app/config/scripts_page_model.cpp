#include "config/scripts_page_model.h"

#include "config/override_script.h"
#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/file_saving.h"
#include "storage/db/database_providers.h"
#include "storage/db/profile_id.h"
#include "storage/db/profile_store.h"

#include <QFile>

#include <algorithm>

namespace bw {

namespace {

QString textWith(const char *key, const char *labelKey)
{
    return currentLocalizedTexts().text(QString::fromLatin1(key), QVariant(localizedText(labelKey)));
}

std::optional<qint64> idOf(const QString &text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

QString defaultScriptText()
{
    return QStringLiteral("const main = (config) => {\n  return config;\n}");
}

ScriptsPageModel::ScriptsPageModel(ProviderContainer &container, ProfileStore &store, QObject *parent)
    : QObject(parent), m_container(container), m_store(store)
{
    ListenOptions options;
    options.fireImmediately = true;
    m_subscription = container.listen(
        scriptsProvider,
        [this](const AsyncValue<QList<Script>> &, const AsyncValue<QList<Script>> &next) { delivered(next); },
        options);
}

ScriptsPageModel::~ScriptsPageModel()
{
    *m_alive = false;
}

void ScriptsPageModel::delivered(const AsyncValue<QList<Script>> &value)
{
    if (!value.hasData())
        return;
    m_stored = value.value();
    setScripts(m_stored);
}

void ScriptsPageModel::setScripts(QList<Script> scripts)
{
    m_scripts = std::move(scripts);
    emit changed();
}

QVariantList ScriptsPageModel::scripts() const
{
    QVariantList out;
    for (const Script &s : m_scripts)
        out.append(QVariantMap{{QStringLiteral("id"), QString::number(s.id)},
                               {QStringLiteral("label"), s.label},
                               {QStringLiteral("selected"), m_selected == s.id}});
    return out;
}

void ScriptsPageModel::select(const QString &id)
{
    const std::optional<qint64> wanted = idOf(id);
    if (!wanted || m_selected == wanted)
        return;
    m_selected = wanted;
    emit changed();
}

bool ScriptsPageModel::handleBack()
{
    if (!m_selected)
        return false;
    m_selected.reset();
    emit changed();
    return true;
}

bool ScriptsPageModel::scriptLabelExists(const QString &label) const
{
    return std::any_of(m_scripts.cbegin(), m_scripts.cend(), [&label](const Script &s) { return s.label == label; });
}

QString ScriptsPageModel::validateScriptName(const QString &name) const
{
    if (name.isEmpty())
        return textWith("emptyTip", "name");
    const QString stored = m_editing ? m_editing->label : QString();
    if ((!m_editing || name != stored) && scriptLabelExists(name))
        return textWith("existsTip", "name");
    return QString();
}

void ScriptsPageModel::fail(const QString &message)
{
    appLog(QStringLiteral("[scripts] not stored: ") + message, LogLevel::warning);
    globalState().showNotifier(message);
    setScripts(m_stored);
}

void ScriptsPageModel::deleteSelected()
{
    if (!m_selected)
        return;
    const qint64 id = *m_selected;
    const std::shared_ptr<bool> alive = m_alive;
    globalState().showMessage(textWith("deleteTip", "script"), [this, alive, id](std::optional<bool> answer) {
        if (!*alive || answer != true)
            return;
        QList<Script> kept;
        for (const Script &s : std::as_const(m_scripts))
            if (s.id != id)
                kept.append(s);
        if (kept.size() == m_scripts.size())
            return;
        m_selected.reset();
        setScripts(std::move(kept));
        QCoro::Task<void> deleting = [](ScriptsPageModel *self, std::shared_ptr<bool> alive, ProfileStore *store,
                                        qint64 id) -> QCoro::Task<void> {
            const StoreResult<int> result = co_await store->deleteScript(id);
            // A file already gone is what the delete wanted.
            const QString path = co_await scriptFilePath(id);
            co_await runInBackground([path] {
                QFile::remove(path);
                return true;
            });
            if (!*alive)
                co_return;
            if (!result)
                self->fail(result.error());
            emit self->writeSettled(result.hasValue());
        }(this, alive, &m_store, id);
    }, localizedText("tip"));
}

void ScriptsPageModel::openEditor(bool edit)
{
    std::optional<Script> script;
    if (edit && m_selected) {
        const qint64 id = *m_selected;
        const auto it = std::find_if(m_scripts.cbegin(), m_scripts.cend(), [id](const Script &s) { return s.id == id; });
        if (it != m_scripts.cend())
            script = *it;
    }
    QCoro::Task<void> opening = [](ScriptsPageModel *self, std::shared_ptr<bool> alive,
                                   std::optional<Script> script) -> QCoro::Task<void> {
        const std::optional<QString> content = co_await readScriptContent(script);
        if (!*alive || !self->m_shown)
            co_return;
        self->m_editing = script;
        self->m_initialText = content.value_or(defaultScriptText());
        emit self->editorRequested(script ? script->label : QString(), self->m_initialText);
    }(this, m_alive, std::move(script));
}

bool ScriptsPageModel::mayLeave(const QString &title, const QString &text)
{
    if (text == m_initialText)
        return true;
    const std::shared_ptr<bool> alive = m_alive;
    globalState().showMessage(
        bw::localizedText("saveChanges"),
        [this, alive, title, text](std::optional<bool> answer) {
            if (*alive && answer == true && m_shown)
                save(title, text);
        },
        bw::localizedText("tip"));
    return false;
}

void ScriptsPageModel::save(const QString &title, const QString &text)
{
    if (title.isEmpty()) {
        m_pendingText = text;
        emit nameRequested();
        return;
    }
    finishSave(title, text);
}

void ScriptsPageModel::nameGiven(const QVariant &name)
{
    const QString label = name.isValid() && !name.isNull() ? name.toString() : QString();
    const QString text = std::exchange(m_pendingText, QString());
    if (label.isEmpty())
        return;
    finishSave(label, text);
}

void ScriptsPageModel::finishSave(QString label, QString text)
{
    const bool renamed = !m_editing || label != m_editing->label;
    if (renamed && scriptLabelExists(label)) {
        globalState().showMessage(textWith("existsTip", "name"), {}, bw::localizedText("tip"), false);
        return;
    }
    Script script;
    if (m_editing) {
        script = *m_editing;
    } else {
        const Expected<qint64, QString> id = nextProfileId();
        if (!id) {
            fail(id.error());
            return;
        }
        script.id = *id;
    }
    script.label = label;
    script.lastUpdateTime = clock().localNow();
    QCoro::Task<void> saving = [](ScriptsPageModel *self, std::shared_ptr<bool> alive, ProfileStore *store,
                                  Script script, QString text) -> QCoro::Task<void> {
        QString error;
        try {
            const QString path = co_await scriptFilePath(script.id);
            const IoResult written = co_await runInBackground([path, bytes = text.toUtf8()] {
                return writeFileCreatingParent(path, bytes, true);
            });
            if (!written) {
                error = written.error;
            } else {
                const StoreResult<qint64> stored = co_await putScript(*store, script);
                if (!stored)
                    error = stored.error();
            }
        } catch (...) {
            error = exceptionText(std::current_exception());
        }
        if (!*alive)
            co_return;
        if (!error.isEmpty()) {
            self->fail(error);
            emit self->writeSettled(false);
            co_return;
        }
        QList<Script> list = self->m_scripts;
        const auto it = std::find_if(list.begin(), list.end(), [&script](const Script &s) { return s.id == script.id; });
        if (it != list.end())
            *it = script;
        else
            list.append(script);
        self->setScripts(std::move(list));
        self->m_editing = script;
        self->m_initialText = text;
        emit self->writeSettled(true);
        if (self->m_shown)
            emit self->saved();
    }(this, m_alive, &m_store, std::move(script), std::move(text));
}

} // namespace bw
