#pragma once

// The override scripts list for QML: the stored scripts with one selected at
// most, deleting, and the editor session of one script (opening text, save
// with its name checks, the leave check).
//
// A save settles the name first and writes the file only then, so a refused
// or dismissed save leaves the code the pipeline runs as it was and a new
// script leaves no orphan file; the row follows the file.

#include "models/records/profile.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>

namespace bw {

class ProfileStore;

// The text a new script starts with.
QString defaultScriptText();

class ScriptsPageModel final : public QObject
{
    Q_OBJECT
    // One map per script, in list order: id (text), label, selected.
    Q_PROPERTY(QVariantList scripts READ scripts NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)

public:
    ScriptsPageModel(ProviderContainer &container, ProfileStore &store, QObject *parent = nullptr);
    ~ScriptsPageModel() override;

    const QList<Script> &list() const { return m_scripts; }
    std::optional<qint64> selected() const { return m_selected; }
    QVariantList scripts() const;
    int count() const { return int(m_scripts.size()); }
    bool hasSelection() const { return m_selected.has_value(); }

    // A second tap on the selected script keeps it selected.
    Q_INVOKABLE void select(const QString &id);
    // The back action: true when it only cleared the selection.
    Q_INVOKABLE bool handleBack();
    // Asks first; on confirm removes the row, the selection and the file.
    Q_INVOKABLE void deleteSelected();

    // Opens the editor for the selected script (edit) or a new one; ends in
    // editorRequested unless the page has gone.
    Q_INVOKABLE void openEditor(bool edit);
    // The editor's save action: asks for a name when the title is empty
    // (nameRequested), refuses a label another script has, then writes the
    // file and the row and ends in saved.
    Q_INVOKABLE void save(const QString &title, const QString &text);
    // The name dialog's answer; an empty or absent one ends the save.
    Q_INVOKABLE void nameGiven(const QVariant &name);
    // The leave check: true leaves at once (the text is the opening one);
    // otherwise it asks whether to save and answers later through saved.
    Q_INVOKABLE bool mayLeave(const QString &title, const QString &text);
    // The name dialog's check: the message, or empty.
    Q_INVOKABLE QString validateScriptName(const QString &text) const;
    bool scriptLabelExists(const QString &label) const;

    // Whether a page still shows this model (a closed page opens nothing).
    Q_INVOKABLE void setShown(bool shown) { m_shown = shown; }

signals:
    void changed();
    void editorRequested(const QString &title, const QString &text);
    void nameRequested();
    void saved();
    // Each save or delete that ended, true when it was stored.
    void writeSettled(bool stored);

private:
    void delivered(const AsyncValue<QList<Script>> &value);
    void setScripts(QList<Script> scripts);
    void finishSave(QString label, QString text);
    void fail(const QString &message);

    ProviderContainer &m_container;
    ProfileStore &m_store;
    Subscription m_subscription;
    QList<Script> m_scripts;
    QList<Script> m_stored;
    std::optional<qint64> m_selected;
    bool m_shown = true;
    // The editor session.
    std::optional<Script> m_editing;
    QString m_initialText;
    QString m_pendingText;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
