#include "support/ball/support_ball_link.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "shell/support_chat.h"
#include "support/chat/chat_host.h"

#include <exception>

namespace bw {

SupportBallLink::SupportBallLink(QObject *parent) : QObject(parent), m_model(this) {}

QObject *SupportBallLink::host() const
{
    return m_host.data();
}

void SupportBallLink::setHost(QObject *host)
{
    auto *chat = qobject_cast<CrispRealtimeWebviewHost *>(host);
    if (chat == m_host)
        return;
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    m_host = chat;
    if (chat != nullptr) {
        connect(chat, &CrispRealtimeWebviewHost::lastMessageChanged, this, [this] {
            if (!m_host)
                return;
            const std::optional<SupportMessagePreview> &message = m_host->lastMessage();
            m_model.onLastMessageChanged(message ? std::optional<QString>(message->text) : std::nullopt);
        });
        connect(chat, &CrispRealtimeWebviewHost::panelVisibleChanged, this, [this] {
            if (m_host)
                m_model.onPanelVisibleChanged(m_host->isPanelVisible());
        });
        connect(chat, &CrispRealtimeWebviewHost::unreadCountChanged, this, [this] {
            if (m_host)
                m_model.onUnreadCountChanged(m_host->unreadCount());
        });
    }
    emit m_model.changed();
    emit hostChanged();
}

int SupportBallLink::unreadCount() const
{
    return m_host ? m_host->unreadCount() : 0;
}

bool SupportBallLink::panelVisible() const
{
    return m_host && m_host->isPanelVisible();
}

void SupportBallLink::setBallContext(QObject *context)
{
    if (m_host)
        m_host->setBallContext(context);
}

void SupportBallLink::openSupportChat(QObject *context)
{
    QCoro::Task<> opening = [](QPointer<QObject> ctx) -> QCoro::Task<> {
        try {
            co_await bw::openSupportChat(ctx.data());
        } catch (...) {
            appLog(QStringLiteral("[support-ball] open failed: ") + exceptionText(std::current_exception()) +
                       QStringLiteral(" (fail-open)"),
                   LogLevel::warning);
        }
    }(context);
}

void SupportBallLink::closePanel(bool animate)
{
    if (m_host)
        m_host->closePanel(animate);
}

} // namespace bw
