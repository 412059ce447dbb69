#pragma once

// The local-data trouble screen the start-up failure screen opens: the two
// folders with their buttons, the note on resetting local data for the kinds
// it helps, and for a core that cannot start the re-download of the newest
// installer. LocalRescueHelpDialog.qml draws it over this model.

#include "models/records/enums_shell.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

struct StartupTroubleshootData;

inline constexpr qint64 kRescueCopiedNoticeMs = 2000;
inline constexpr qint64 kRescueCopyFailedNoticeMs = 3000;

struct LocalRescueHelpContent
{
    QString title;
    QString intro;
    // The folder, or "<未识别>" when it is not known.
    QString installDirText;
    QString dataDirText;
    // Only for the kinds a reset of the local data helps.
    std::optional<QString> resetNote;
    QString restartTip;
    // Open and copy buttons, except when the loopback is blocked.
    bool folderButtons = true;
    bool installDirKnown = false;
    bool dataDirKnown = false;
    // Only when the core cannot start.
    bool redownload = false;
    bool operator==(const LocalRescueHelpContent &) const = default;
};
LocalRescueHelpContent localRescueHelpContent(LocalRescueHelpReason kind, const QString &installDir,
                                              const QString &dataDir);
// The kind by its name; localConfigUnknown for a name it does not know.
LocalRescueHelpReason localRescueHelpReasonNamed(const QString &name);

// What the screen's buttons reach; the defaults open folders with the
// system, copy through the clipboard seam, notify through GlobalState and
// start the recovery download. Tests install their own.
class LocalRescueHelpActions
{
public:
    virtual ~LocalRescueHelpActions() = default;
    virtual bool openPath(const QString &path);
    // False when the clipboard did not take it; may throw.
    virtual bool copyText(const QString &text);
    virtual void notify(const QString &text, qint64 durationMs);
    // Started, not waited for.
    virtual void startRecoveryDownload();
};
inline Replaceable<LocalRescueHelpActions *> &installedLocalRescueHelpActions()
{
    return processWideSlot<LocalRescueHelpActions *>();
}
LocalRescueHelpActions &localRescueHelpActions();

class LocalRescueHelpModel : public QObject
{
    Q_OBJECT
    // A LocalRescueHelpReason name ("startupCoreFailure", ...).
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString installDir READ installDir WRITE setInstallDir NOTIFY changed)
    Q_PROPERTY(QString dataDir READ dataDir WRITE setDataDir NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(QString installDirText READ installDirText NOTIFY changed)
    Q_PROPERTY(QString dataDirText READ dataDirText NOTIFY changed)
    Q_PROPERTY(QString resetNote READ resetNote NOTIFY changed)
    Q_PROPERTY(bool hasResetNote READ hasResetNote NOTIFY changed)
    Q_PROPERTY(QString restartTip READ restartTip NOTIFY changed)
    Q_PROPERTY(bool folderButtons READ folderButtons NOTIFY changed)
    Q_PROPERTY(bool installDirKnown READ installDirKnown NOTIFY changed)
    Q_PROPERTY(bool dataDirKnown READ dataDirKnown NOTIFY changed)
    Q_PROPERTY(bool redownload READ redownload NOTIFY changed)
public:
    explicit LocalRescueHelpModel(QObject *parent = nullptr);

    QString kind() const;
    void setKind(const QString &kind);
    QString installDir() const { return m_installDir; }
    void setInstallDir(const QString &dir);
    QString dataDir() const { return m_dataDir; }
    void setDataDir(const QString &dir);

    QString title() const { return m_content.title; }
    QString intro() const { return m_content.intro; }
    QString installDirText() const { return m_content.installDirText; }
    QString dataDirText() const { return m_content.dataDirText; }
    QString resetNote() const { return m_content.resetNote.value_or(QString()); }
    bool hasResetNote() const { return m_content.resetNote.has_value(); }
    QString restartTip() const { return m_content.restartTip; }
    bool folderButtons() const { return m_content.folderButtons; }
    bool installDirKnown() const { return m_content.installDirKnown; }
    bool dataDirKnown() const { return m_content.dataDirKnown; }
    bool redownload() const { return m_content.redownload; }

    Q_INVOKABLE void openInstallDir();
    Q_INVOKABLE void openDataDir();
    // "已复制数据目录路径" for 2 s, or "复制失败,请手动选中上方路径复制" for 3 s.
    Q_INVOKABLE void copyDataDir();
    Q_INVOKABLE void startRedownload();

signals:
    void changed();

private:
    void rebuild();

    LocalRescueHelpReason m_kind = LocalRescueHelpReason::localConfigUnknown;
    QString m_installDir;
    QString m_dataDir;
    LocalRescueHelpContent m_content;
};

// Opens the screen over the window with the data and completes when it
// closed.
QCoro::Task<void> showLocalRescueHelpDialog(StartupTroubleshootData data);

} // namespace bw
