/*
 * Presents the post-update notice by reading its visible flag and version text straight from the
 * service, keeping no copy. Listeners on both values are turned into changed(), and they are
 * registered before the constructor asks the service to show the notice.
 */
#include "update/upgrade_result_notice.h"

#include "update/post_update_notice.h"

namespace bw {

UpgradeResultNoticeModel::UpgradeResultNoticeModel(PostUpdateNoticeService *service, QObject *parent)
    : QObject(parent), m_service(service)
{
    PostUpdateNoticeService &s = this->service();
    m_visibleListener = s.noticeVisible().listen([this](const bool &) { emit changed(); });
    m_versionListener = s.versionText().listen([this](const QString &) { emit changed(); });
    s.showPostUpdateNotice();
}

UpgradeResultNoticeModel::~UpgradeResultNoticeModel()
{
    // The listeners capture this, so they must be removed before the object goes; the service has
    // to outlive the model.
    service().noticeVisible().unlisten(m_visibleListener);
    service().versionText().unlisten(m_versionListener);
}

PostUpdateNoticeService &UpgradeResultNoticeModel::service() const
{
    return m_service != nullptr ? *m_service : postUpdateNoticeService();
}

bool UpgradeResultNoticeModel::shown() const { return service().noticeVisible().value(); }

QString UpgradeResultNoticeModel::versionLine() const
{
    return QStringLiteral("当前版本 ") + service().versionText().value();
}

void UpgradeResultNoticeModel::dismiss() { service().dismissPostUpdateNotice(); }

} // namespace bw
