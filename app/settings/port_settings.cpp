/*
 * Holds the five ports as texts while the user edits them and turns them into numbers only to
 * check or store them. Fields are addressed by index, and portOf, portFieldKey and the form's
 * arrays must keep the same order. Editing checks one field, while submit checks the shown ones,
 * parses all five and writes them in one update. A reset bypasses the texts and writes the
 * defaults straight to the container once the user confirms.
 */
#include "settings/port_settings.h"

#include "l10n/message_lookup.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"

#include <QPointer>

namespace bw {
namespace {

constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 49151;

// Returns a reference into the configuration, so the same mapping serves reading and writing. An
// index outside 0 to 3 falls to the last port; callers loop within kPortFieldCount.
qint64 &portOf(ClashConfig &c, int field)
{
    switch (field) {
    case 0:
        return c.mixedPort;
    case 1:
        return c.port;
    case 2:
        return c.socksPort;
    case 3:
        return c.redirPort;
    default:
        return c.tproxyPort;
    }
}

} // namespace

QString portFieldKey(int field)
{
    static const char *const keys[kPortFieldCount] = {"mixedPort", "port", "socksPort", "redirPort", "tproxyPort"};
    // An index out of range gives the first key instead of reading past the table.
    return QString::fromLatin1(keys[field < 0 || field >= kPortFieldCount ? 0 : field]);
}

std::optional<int> parsePortText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar ch : t) {
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        // For "07890" the value runs 0, 7, 78, 789, 7890. The limit is tested after every digit,
        // so neither the next multiplication nor the final cast to int can overflow, however long
        // the text is.
        value = value * 10 + (ch.unicode() - u'0');
        // Leading zeros keep the value small; anything past this is no port.
        if (value > 0xFFFFFF)
            return std::nullopt;
    }
    return int(value);
}

QString checkPortField(const PortTexts &texts, int field, const QString &label)
{
    const LocalizedTexts l10n = currentLocalizedTexts();
    const QString &text = texts[field];
    if (text.isEmpty())
        return l10n.text(QStringLiteral("emptyTip"), label);
    const std::optional<int> value = parsePortText(text);
    if (!value)
        return l10n.text(QStringLiteral("numberTip"), label);
    if (*value < kLowestPort || *value > kHighestPort)
        return l10n.text(QStringLiteral("portTip"), label);
    // The loop covers all five texts, folded ones included. A text that is no number never
    // conflicts, since value holds a number here and an empty optional differs from it.
    for (int other = 0; other < kPortFieldCount; ++other)
        if (other != field && parsePortText(texts[other]) == value)
            return l10n.text(QStringLiteral("portConflictTip"));
    return QString();
}

void confirmResetCoreSettings(ProviderContainer &container, std::function<void(bool)> done)
{
    // The container is captured by reference and must outlive the open dialog, because the answer
    // arrives through a callback.
    globalState().showMessage(currentLocalizedTexts().text(QStringLiteral("resetTip")),
                              [&container, done = std::move(done)](std::optional<bool> yes) {
                                  // A dialog that ends without an answer counts as a no.
                                  const bool confirmed = yes.value_or(false);
                                  if (confirmed)
                                      updateNotifierValue(container, patchClashConfigProvider,
                                                          [](const ClashConfig &old) {
                                                              ClashConfig next = old;
                                                              next.mixedPort = 7890;
                                                              next.port = 0;
                                                              next.socksPort = 0;
                                                              next.redirPort = 0;
                                                              next.tproxyPort = 0;
                                                              return std::optional<ClashConfig>(next);
                                                          });
                                  // Runs on a no as well, and after the update on a yes, so the
                                  // callback already finds the new ports in the container.
                                  if (done)
                                      done(confirmed);
                              });
}

PortSettingsForm::PortSettingsForm(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    // A copy, because portOf needs a configuration it may change.
    ClashConfig current = container.read(patchClashConfigProvider);
    for (int i = 0; i < kPortFieldCount; ++i)
        m_texts[i] = QString::number(portOf(current, i));
}

QStringList PortSettingsForm::texts() const
{
    return QStringList(m_texts.begin(), m_texts.end());
}

QStringList PortSettingsForm::errors() const
{
    return QStringList(m_errors.begin(), m_errors.end());
}

// The first field is always shown and keeps its message. On unfolding, only fields the user has
// edited are checked, so an untouched 0, which lies below the lowest port, stays without a message
// until submit.
void PortSettingsForm::setShowExtraPorts(bool show)
{
    if (show == m_showExtra)
        return;
    m_showExtra = show;
    // Hidden fields are not checked, so their messages go with them.
    for (int i = 1; i < kPortFieldCount; ++i)
        m_errors[i] = show && m_touched[i] ? check(i) : QString();
    emit changed();
}

QString PortSettingsForm::check(int field) const
{
    return checkPortField(m_texts, field, currentLocalizedTexts().text(portFieldKey(field)));
}

void PortSettingsForm::setText(int field, const QString &text)
{
    if (field < 0 || field >= kPortFieldCount)
        return;
    m_texts[field] = text;
    m_touched[field] = true;
    m_errors[field] = check(field);
    emit changed();
}

bool PortSettingsForm::submit()
{
    bool ok = true;
    for (int i = 0; i < kPortFieldCount; ++i) {
        // Folded fields skip the range check, so their usual 0 passes and is stored again as 0.
        m_errors[i] = shown(i) ? check(i) : QString();
        ok = ok && m_errors[i].isEmpty();
    }
    std::array<int, kPortFieldCount> ports{};
    // All five are parsed, folded ones too, because the update below writes every port. Nothing is
    // stored unless each text yields a number.
    for (int i = 0; ok && i < kPortFieldCount; ++i) {
        const std::optional<int> value = parsePortText(m_texts[i]);
        ok = value.has_value();
        ports[i] = value.value_or(0);
    }
    // Sent before the early return, so the messages of a refused submit are shown.
    emit changed();
    if (!ok)
        return false;
    updateNotifierValue(m_container, patchClashConfigProvider, [&ports](const ClashConfig &old) {
        // Starting from the stored value at the time of the write keeps changes made to other
        // settings while the form was open.
        ClashConfig next = old;
        for (int i = 0; i < kPortFieldCount; ++i)
            portOf(next, i) = ports[i];
        return std::optional<ClashConfig>(next);
    });
    emit closed();
    return true;
}

void PortSettingsForm::reset()
{
    // The form may be destroyed while the question is open. The reset itself needs only the
    // container; the guarded pointer just keeps the signal from going to a dead form.
    QPointer<PortSettingsForm> self(this);
    confirmResetCoreSettings(m_container, [self](bool confirmed) {
        if (confirmed && self)
            emit self->closed();
    });
}

} // namespace bw
