#pragma once

// The dashboard's "已更新完成" card over the post-update notice service: the
// first card made decides (once per process) whether the notice is due, and
// its close clears the record.

#include <QObject>
#include <QString>

namespace bw {

class PostUpdateNoticeService;

class UpgradeResultNoticeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY changed)
public:
    // service: null means the process-wide one.
    explicit UpgradeResultNoticeModel(QObject *parent = nullptr) : UpgradeResultNoticeModel(nullptr, parent) {}
    explicit UpgradeResultNoticeModel(PostUpdateNoticeService *service, QObject *parent = nullptr);
    ~UpgradeResultNoticeModel() override;

    bool shown() const;
    QString versionLine() const;
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    PostUpdateNoticeService &service() const;

    PostUpdateNoticeService *m_service;
    int m_visibleListener = -1;
    int m_versionListener = -1;
};

} // namespace bw
