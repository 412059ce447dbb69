#pragma once

// The dashboard's two account pieces as QML reads them: the summary card
// (plan badge, status line, detail, traffic, refresh, a tap into the shop)
// and the service status panel that stands in the connect button's place
// while the account has no profile, with the one action that helps.

#include "models/records/enums_account.h"

#include <QObject>
#include <QString>

#include <optional>

namespace bw {

// One row of the status panel: icon code points of the Material Icons font.
struct ServiceStatusRow
{
    QString icon;
    QString title;
    QString message;
    QString buttonIcon;
    QString buttonLabel;
};
ServiceStatusRow serviceStatusRow(const std::optional<BlockReason> &reason);

class AccountSummaryCardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(bool showUsage READ showUsage NOTIFY changed)
    Q_PROPERTY(bool attention READ attention NOTIFY changed)
    Q_PROPERTY(double used READ used NOTIFY changed)
    Q_PROPERTY(double total READ total NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    explicit AccountSummaryCardModel(QObject *parent = nullptr);
    ~AccountSummaryCardModel() override;

    bool present() const { return m_present; }
    QString planLabel() const { return m_planLabel; }
    QString headline() const { return m_headline; }
    QString detail() const { return m_detail; }
    bool showUsage() const { return m_showUsage; }
    bool attention() const { return m_attention; }
    double used() const { return m_used; }
    double total() const { return m_total; }
    bool refreshing() const { return m_refreshing; }

    // The shop, after the navigator the card stands in went back to its
    // first page (null: no navigator).
    Q_INVOKABLE void openShop(QObject *navigator);

signals:
    void changed();
    void refreshingChanged();

private:
    void readUser();
    void readRefreshing();

    int m_userListener = -1;
    int m_refreshListener = -1;
    bool m_present = false;
    QString m_planLabel;
    QString m_headline;
    QString m_detail;
    bool m_showUsage = false;
    bool m_attention = false;
    double m_used = 0;
    double m_total = 0;
    bool m_refreshing = false;
};

class ServiceStatusPanelModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString buttonIcon READ buttonIcon NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)

public:
    explicit ServiceStatusPanelModel(QObject *parent = nullptr);
    ~ServiceStatusPanelModel() override;

    // The reason's name, "none" without one.
    QString reason() const;
    QString icon() const { return m_row.icon; }
    QString title() const { return m_row.title; }
    QString message() const { return m_row.message; }
    QString buttonIcon() const { return m_row.buttonIcon; }
    QString buttonLabel() const { return m_row.buttonLabel; }

    // The row's action: the website's account page (the browser, else the
    // clipboard) for a disabled account, the shop page otherwise.
    Q_INVOKABLE void act();

signals:
    void changed();

private:
    void readReason();

    int m_listener = -1;
    std::optional<BlockReason> m_reason;
    ServiceStatusRow m_row;
};

} // namespace bw
