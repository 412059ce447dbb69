#pragma once

// The invitation page: the signed-in user's invitation code, the registration
// links that carry it and the rebate ratio, with copies of the code and of a
// ready-made invitation text. Built from the session when shown; it keeps no
// state and calls no service.

#include "api/api_catalogs.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace bw {

inline constexpr qint64 kInviteCopiedNoticeMs = 4000;

struct InviteLink
{
    QString label;
    QString url;
    bool operator==(const InviteLink &) const = default;
};

// The links shown and copied: the default link without entries, the one entry,
// or the first and the last of several.
QList<InviteLink> inviteLinks(const QString &code, const QList<RegisterUrl> &urls, const QString &registrationHost);
// The invitation text; every line ends with a line break.
QString invitationText(const QString &code, const QList<RegisterUrl> &urls, const QString &registrationHost);
// "—" for 0, a negative or a non-finite ratio; else whole or to one decimal, with "%".
QString paybackRateText(double rate);
// The host of the service's web site, which the default link registers on.
QString registrationSiteHost();

class InvitationPageModel : public QObject
{
    Q_OBJECT
    // "none" (no user or no code), "zero" (no invitations left) or "invite".
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString code READ code CONSTANT)
    // Each as {label, url}.
    Q_PROPERTY(QVariantList links READ links CONSTANT)
    Q_PROPERTY(QString rateText READ rateText CONSTANT)

public:
    explicit InvitationPageModel(QObject *parent = nullptr);

    QString body() const { return m_body; }
    QString code() const { return m_code; }
    QVariantList links() const;
    QString rateText() const { return m_rateText; }

    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void copyInvitation();

private:
    void copy(const QString &text, const QString &notice);

    QString m_body;
    QString m_code;
    QList<RegisterUrl> m_urls;
    QString m_host;
    QString m_rateText;
};

} // namespace bw
