#pragma once

// One suggested step of the core recovery dialog as its button draws it: the
// kind of step its label names, the icon of that kind, and whether it may be
// tapped. Opening the data folder is offered only where the dialog allows
// it; a label of no kind (close, retry) is a plain button without an icon.

#include <boost/describe/enum.hpp>

#include <QObject>
#include <QString>

#include <optional>

namespace bw {

enum class RecoveryActionKind {
    copyDiagnostics,
    contactSupport,
    exit,
    openDataFolder,
    openSystemSettings,
    openInstallFolder,
};
BOOST_DESCRIBE_ENUM(RecoveryActionKind, copyDiagnostics, contactSupport, exit, openDataFolder, openSystemSettings,
                    openInstallFolder)

std::optional<RecoveryActionKind> recoveryActionKindOf(const QString &label);
// A code point of the Material Icons font; empty for no kind.
QString recoveryActionIcon(std::optional<RecoveryActionKind> kind);
bool recoveryActionTappable(std::optional<RecoveryActionKind> kind, bool allowed);

class RecoveryActionButtonModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY changed)
    Q_PROPERTY(bool allowed READ allowed WRITE setAllowed NOTIFY changed)
    // The kind's name ("copyDiagnostics", ...), empty for none.
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool tappable READ tappable NOTIFY changed)

public:
    using QObject::QObject;

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    bool allowed() const { return m_allowed; }
    void setAllowed(bool allowed);
    QString kind() const;
    QString icon() const { return recoveryActionIcon(recoveryActionKindOf(m_label)); }
    bool tappable() const { return recoveryActionTappable(recoveryActionKindOf(m_label), m_allowed); }

signals:
    void changed();

private:
    QString m_label;
    bool m_allowed = false;
};

} // namespace bw
