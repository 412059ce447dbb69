#pragma once

// The ball's tie to the support chat host: the host's ball entry gives the
// view the host, and this link reads it (unread count, last message, panel)
// into the ball's model and passes the ball's taps back. The link and its
// listeners go with the ball.

#include "support/ball/support_ball.h"

#include <QObject>
#include <QPointer>

namespace bw {

class CrispRealtimeWebviewHost;

class SupportBallLink : public QObject
    , public SupportBallHost
{
    Q_OBJECT
    Q_PROPERTY(QObject *host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(SupportBallModel *model READ model CONSTANT)

public:
    explicit SupportBallLink(QObject *parent = nullptr);

    QObject *host() const;
    void setHost(QObject *host);
    SupportBallModel *model() { return &m_model; }

    int unreadCount() const override;
    bool panelVisible() const override;
    void setBallContext(QObject *context) override;
    // Through the app's one support entry.
    void openSupportChat(QObject *context) override;
    void closePanel(bool animate) override;

signals:
    void hostChanged();

private:
    QPointer<CrispRealtimeWebviewHost> m_host;
    SupportBallModel m_model;
};

} // namespace bw
