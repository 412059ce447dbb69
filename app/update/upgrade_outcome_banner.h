#pragma once

// The dashboard's banner for an in-app upgrade that did not complete, failed
// repeatedly or did not take effect. It offers a retry of the in-app upgrade
// and a download by hand in the browser; only one of the two runs at a time,
// and a banner that leaves its page mid-action does nothing further.

#include "update/pending_upgrade_service.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace bw {

inline constexpr int kUpgradePurgeLineAttempts = 3;
inline constexpr int kUpgradeSnackShortMs = 3000;
inline constexpr int kUpgradeSnackLongMs = 4000;

enum class UpgradeBannerAction { retry, manualDownload };

struct UpgradeBannerButton
{
    QString label;
    UpgradeBannerAction action = UpgradeBannerAction::retry;
    bool operator==(const UpgradeBannerButton &) const = default;
};

struct UpgradeBannerContent
{
    QString title;
    QString detail;
    // "failed" (emphasised), "pending" or "stale": which icon and colours.
    QString icon;
    bool emphasised = false;
    // The italic line about leftover backups.
    std::optional<QString> purgeLine;
    UpgradeBannerButton primary;
    UpgradeBannerButton secondary;
    bool operator==(const UpgradeBannerContent &) const = default;
};

// None for status none and while hidden for this launch.
std::optional<UpgradeBannerContent> upgradeBannerContent(const UpdateOutcomeMarker &outcome, bool hidden);

// What an action needs of the banner's place on the page.
class UpgradeBannerSurface
{
public:
    virtual ~UpgradeBannerSurface() = default;
    virtual bool isMounted() const = 0;
    virtual void setBusy(bool busy) = 0;
    // Shown only when a snack-bar host is above the banner.
    virtual void showSnackBar(const QString &text, int durationMs) = 0;
};

// One action after the tap. The surface must outlive the run; a failure of
// the dialog, the recheck or the page opening clears the busy flag and is
// logged. Never throws.
QCoro::Task<> runUpgradeBannerAction(UpgradeBannerSurface &banner, UpgradeBannerAction action);

class UpgradeOutcomeBannerModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool emphasised READ emphasised NOTIFY changed)
    Q_PROPERTY(QString purgeLine READ purgeLine NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(bool primaryIsRetry READ primaryIsRetry NOTIFY changed)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY changed)
    Q_PROPERTY(bool secondaryIsRetry READ secondaryIsRetry NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)

public:
    explicit UpgradeOutcomeBannerModel(QObject *parent = nullptr);
    ~UpgradeOutcomeBannerModel() override;

    const std::optional<UpgradeBannerContent> &content() const { return m_content; }
    bool shown() const { return m_content.has_value(); }
    QString title() const { return m_content ? m_content->title : QString(); }
    QString detail() const { return m_content ? m_content->detail : QString(); }
    QString icon() const { return m_content ? m_content->icon : QString(); }
    bool emphasised() const { return m_content && m_content->emphasised; }
    QString purgeLine() const { return m_content ? m_content->purgeLine.value_or(QString()) : QString(); }
    QString primaryLabel() const { return m_content ? m_content->primary.label : QString(); }
    bool primaryIsRetry() const { return m_content && m_content->primary.action == UpgradeBannerAction::retry; }
    QString secondaryLabel() const { return m_content ? m_content->secondary.label : QString(); }
    bool secondaryIsRetry() const { return m_content && m_content->secondary.action == UpgradeBannerAction::retry; }
    bool busy() const;
    bool mounted() const;
    void setMounted(bool mounted);

    // Hides the banner until the process ends or the outcome is reset.
    Q_INVOKABLE void hideForThisLaunch();
    // The buttons; ignored while an action runs.
    Q_INVOKABLE void tapPrimary();
    Q_INVOKABLE void tapSecondary();
    void run(UpgradeBannerAction action);

    struct Surface;

signals:
    void changed();
    void busyChanged();
    void mountedChanged();
    void snackBarRequested(const QString &text, int durationMs);

private:
    void rebuild();

    PendingUpgradeService *m_service = nullptr;
    std::optional<UpgradeBannerContent> m_content;
    std::shared_ptr<Surface> m_surface;
};

} // namespace bw
