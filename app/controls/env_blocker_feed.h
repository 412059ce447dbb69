#pragma once

// The environment blockers for QML, as the singleton "EnvBlockerFeed" of the
// Brindlewave module: the current findings as plain maps, and dismissal
// through the installed scanner.

#include <QObject>
#include <QVariantList>

namespace bw {

class EnvBlockerFeed final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList blockers READ blockers NOTIFY changed)

public:
    explicit EnvBlockerFeed(QObject *parent = nullptr);

    // { id, title, detail, suggestion, actionLabel, hasAction, severity } per finding.
    QVariantList blockers() const;
    Q_INVOKABLE void dismiss(const QString &id);
    // The finding's own button.
    Q_INVOKABLE void runAction(const QString &id);

signals:
    void changed();

private:
    void follow();
    QMetaObject::Connection m_link;
    QObject *m_followed = nullptr;
};

} // namespace bw
