#pragma once

// The last row of the application settings, "在线客服悬浮窗": put the ball
// and the chat away at once ("立即收起"), or switch the in-app chat back on
// after the crash fuse switched it off on this machine ("重新开启"). The
// chat host's part (disposing the web view and the ball) and the notices go
// through SupportBallSettingHooks; tests put in their own.

#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

class SupportBallSettingHooks
{
public:
    virtual ~SupportBallSettingHooks() = default;
    // The chat host's disposeAll, without forceClean: web view and ball go,
    // counts reset.
    virtual QCoro::Task<> disposeSupportChat();
    virtual void showNotice(const QString &text, qint64 durationMs);
};
inline Replaceable<SupportBallSettingHooks *> &installedSupportBallSettingHooks()
{
    return processWideSlot<SupportBallSettingHooks *>();
}
SupportBallSettingHooks &supportBallSettingHooks();

class SupportBallSettingModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool fuseDisabled READ fuseDisabled NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)

public:
    // Starts the fuse's set-up and shows its state once it is read.
    explicit SupportBallSettingModel(QObject *parent = nullptr);
    ~SupportBallSettingModel() override;

    bool busy() const { return m_busy; }
    bool fuseDisabled() const;
    QString title() const { return QStringLiteral("在线客服悬浮窗"); }
    QString subtitle() const;
    QString actionLabel() const;
    // The row's one button: "重新开启" while the fuse is off, else "立即收起".
    Q_INVOKABLE void act();

    QCoro::Task<> collapseSupportNow();
    QCoro::Task<> reenableRealtimeSupport();

signals:
    void changed();

private:
    QCoro::Task<> refreshFuseState();
    QCoro::Task<> whileBusy(std::function<QCoro::Task<>()> step, QString doneNotice);
    void setBusy(bool busy);

    bool m_busy = false;
    std::shared_ptr<SupportBallSettingModel *> m_self = std::make_shared<SupportBallSettingModel *>(this);
};

} // namespace bw
