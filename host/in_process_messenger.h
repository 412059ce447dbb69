#pragma once

#include "platform/method_channel.h"

#include <QHash>
#include <QObject>

namespace bw::host {

// The messenger of one process. Calls and replies are both queued to the
// thread the messenger lives on (the UI thread), so a handler never runs
// inside its caller and a reply never arrives before invoke() has returned.
class InProcessMessenger final : public QObject, public MethodMessenger
{
    Q_OBJECT

public:
    explicit InProcessMessenger(QObject *parent = nullptr);

    void setHandler(const QString &channel, MethodHandler handler) override;
    void invoke(const QString &channel, const QString &method, const QVariant &arguments,
                MethodReplySink onReply) override;

private:
    void dispatch(const QString &channel, const QString &method, const QVariant &arguments,
                  MethodReplySink onReply);

    QHash<QString, MethodHandler> m_handlers;
};

} // namespace bw::host
