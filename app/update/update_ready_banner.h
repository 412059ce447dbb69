#pragma once

// The dashboard's "新版本已就绪" banner: shown while a downloaded update is
// ready and the app is known to run from a good location; its button
// re-confirms the offer (or takes the cached one) and opens the update
// dialog. Hiding it lasts as long as this banner lives.

#include "models/records/update_info.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class UpdateService;
class UpdateRefreshCoordinator;
class InstallGate;

// What the banner and the last-upgrade card reach outside self-update; the
// app's composition fills them.
struct UpdateEntryNeighbours
{
    // The "检查更新" action of the account room.
    std::function<void()> checkForUpdatesAction;
};
inline Replaceable<UpdateEntryNeighbours *> &installedUpdateEntryNeighbours()
{
    return processWideSlot<UpdateEntryNeighbours *>();
}
// Runs the installed action; a placeholder without one.
void runCheckForUpdatesAction();

class UpdateReadyBannerModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ isReadyBannerVisible NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    struct Seams
    {
        UpdateService *service = nullptr;
        UpdateRefreshCoordinator *coordinator = nullptr;
        InstallGate *gate = nullptr;
        std::function<QCoro::Task<void>()> probeLocation;
        std::function<void(const QString &text, qint64 ms)> notify;
    };

    explicit UpdateReadyBannerModel(QObject *parent = nullptr);
    UpdateReadyBannerModel(Seams seams, QObject *parent = nullptr);
    ~UpdateReadyBannerModel() override;

    bool isReadyBannerVisible() const;
    bool busy() const { return m_busy; }
    Q_INVOKABLE void installNow() { QCoro::Task<> running = installNowFromBanner(); }
    Q_INVOKABLE void hideThisLaunch();
    QCoro::Task<> installNowFromBanner();

signals:
    void changed();

private:
    void attach();
    UpdateService &service() const;
    UpdateRefreshCoordinator &coordinator() const;
    InstallGate &gate() const;

    Seams m_seams;
    bool m_hidden = false;
    bool m_busy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
