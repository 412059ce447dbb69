/*
 * Holds the editing state of one rule and converts rules to and from the objects QML handles.
 * Opening the dialog or changing its text, match or target ends in onRuleContentChanged, which
 * derives the error, preview and hint again and emits the one changed signal that the properties
 * share. Saving checks the text once more and builds a new rule from the normalized pattern,
 * taking identity and order from the rule that was opened. Wire names and integers sent as text
 * are parsed leniently, with a fallback for each field except the id.
 */
#include "rules/user_rules/user_rule_dialog.h"

#include "models/values/enum_support.h"
#include "platform/clock.h"
#include "rules/user_rules/bulk_rules.h"
#include "rules/user_rules/rules_page_context.h"

namespace bw {

namespace {

QString targetWord(UserRuleTarget target)
{
    switch (target) {
    case UserRuleTarget::direct:
        return QStringLiteral("走直连");
    case UserRuleTarget::proxy:
        return QStringLiteral("走代理");
    case UserRuleTarget::reject:
        break;
    }
    return QStringLiteral("禁止联网");
}

template <class E>
QString nameOf(E value)
{
    return toQString(wireName(value));
}

// An unknown name gives none instead of a default, so each caller decides what that means:
// userRuleFromVariant substitutes a value, while chooseMatch and chooseTarget ignore the call.
template <class E>
std::optional<E> parseName(const QVariant &value)
{
    return fromWireName<E>(value.toString().toStdString());
}

// Ids and times travel as text; a number is taken too.
std::optional<qint64> readInteger(const QVariant &value)
{
    // The flag separates a real 0 from text that is no number; empty text, as from a missing key,
    // also counts as no number.
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

QString rulePreviewSentence(const QString &pattern, UserRuleMatch match, UserRuleTarget target)
{
    const QString w = targetWord(target);
    switch (match) {
    case UserRuleMatch::suffix:
        return pattern + QStringLiteral(" 及其子域名都") + w;
    case UserRuleMatch::exact:
        return QStringLiteral("只有 ") + pattern + QStringLiteral(" 这一个域名") + w;
    case UserRuleMatch::keyword:
        return QStringLiteral("所有包含 \"") + pattern + QStringLiteral("\" 的网址都") + w;
    case UserRuleMatch::ipcidr:
        return pattern + QStringLiteral(" 范围内的 IP ") + w;
    case UserRuleMatch::process:
        break;
    }
    // Only a process rule gets here. Reject needs a sentence of its own, because the general
    // wording below speaks of where the traffic goes.
    if (target == UserRuleTarget::reject)
        return pattern + QStringLiteral(" 这个进程的联网会被阻止");
    return pattern + QStringLiteral(" 这个应用的所有流量都") + w;
}

QVariantMap userRuleToVariant(const UserRule &rule)
{
    // A missing lastError travels as empty text, and userRuleFromVariant turns empty text back
    // into none, so the round trip keeps the difference between an error and no error.
    return {{QStringLiteral("id"), QString::number(rule.id)},
            {QStringLiteral("pattern"), rule.pattern},
            {QStringLiteral("match"), nameOf(rule.match)},
            {QStringLiteral("target"), nameOf(rule.target)},
            {QStringLiteral("enabled"), rule.enabled},
            {QStringLiteral("order"), QString::number(rule.order)},
            {QStringLiteral("createdAt"), QString::number(rule.createdAt)},
            {QStringLiteral("lastError"), rule.lastError.value_or(QString())}};
}

std::optional<UserRule> userRuleFromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    // Null or undefined from QML becomes an empty map and so no rule, which makes openWith start a
    // new one.
    if (map.isEmpty())
        return std::nullopt;
    UserRule rule;
    const std::optional<qint64> id = readInteger(map.value(QStringLiteral("id")));
    // The id is the one field without a fallback: a guessed id could make an edit land on another
    // rule or be taken for a new one.
    if (!id)
        return std::nullopt;
    rule.id = *id;
    rule.pattern = map.value(QStringLiteral("pattern")).toString();
    rule.match = parseName<UserRuleMatch>(map.value(QStringLiteral("match"))).value_or(UserRuleMatch::suffix);
    rule.target = parseName<UserRuleTarget>(map.value(QStringLiteral("target"))).value_or(UserRuleTarget::direct);
    // When the key is absent a rule counts as enabled, except the delete marker with id -1, which
    // userRuleDeleteMarker builds as disabled.
    rule.enabled = map.value(QStringLiteral("enabled"), rule.id != kUserRuleDeleteMarkerId).toBool();
    rule.order = readInteger(map.value(QStringLiteral("order"))).value_or(0);
    rule.createdAt = readInteger(map.value(QStringLiteral("createdAt"))).value_or(0);
    const QString lastError = map.value(QStringLiteral("lastError")).toString();
    if (!lastError.isEmpty())
        rule.lastError = lastError;
    return rule;
}

UserRuleDialogModel::UserRuleDialogModel(QObject *parent) : QObject(parent) {}

void UserRuleDialogModel::open(std::optional<UserRule> existing, UserRuleTarget defaultTarget,
                               std::optional<UserRuleMatch> initialMatch)
{
    // The opened rule is kept beside the editable fields because saving still needs its id, order
    // and creation time, which the dialog does not edit.
    m_existing = std::move(existing);
    if (m_existing) {
        m_text = m_existing->pattern;
        m_match = m_existing->match;
        m_target = m_existing->target;
        m_enabled = m_existing->enabled;
    } else {
        m_text.clear();
        m_match = initialMatch.value_or(UserRuleMatch::suffix);
        m_target = defaultTarget;
        m_enabled = true;
    }
    onRuleContentChanged();
}

void UserRuleDialogModel::openWith(const QVariant &existing, const QString &defaultTarget,
                                   const QString &initialMatch)
{
    open(userRuleFromVariant(existing),
         parseName<UserRuleTarget>(defaultTarget).value_or(UserRuleTarget::direct),
         parseName<UserRuleMatch>(initialMatch));
}

void UserRuleDialogModel::setText(const QString &text)
{
    // The signal also notifies the text property, so storing equal text again must not emit;
    // otherwise a bound input field could keep answering its own update.
    if (text == m_text)
        return;
    m_text = text;
    onRuleContentChanged();
}

QString UserRuleDialogModel::matchName() const
{
    return nameOf(m_match);
}

void UserRuleDialogModel::chooseMatch(const QString &match)
{
    if (const auto parsed = parseName<UserRuleMatch>(match))
        setMatch(*parsed);
}

// The chosen match may not stick: if the text is detected as an address, choosing suffix or exact
// is turned into ipcidr again by the refresh.
void UserRuleDialogModel::setMatch(UserRuleMatch match)
{
    m_match = match;
    onRuleContentChanged();
}

QString UserRuleDialogModel::targetName() const
{
    return nameOf(m_target);
}

void UserRuleDialogModel::chooseTarget(const QString &target)
{
    if (const auto parsed = parseName<UserRuleTarget>(target))
        setTarget(*parsed);
}

void UserRuleDialogModel::setTarget(UserRuleTarget target)
{
    m_target = target;
    onRuleContentChanged();
}

void UserRuleDialogModel::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

QString UserRuleDialogModel::hintSeverity() const
{
    return m_hint ? nameOf(m_hint->severity) : QString();
}

void UserRuleDialogModel::onRuleContentChanged()
{
    // Blank text is not reported as an error, so a freshly opened dialog shows no complaint.
    // Saving stays disabled all the same, because canSave tests the text itself.
    if (m_text.trimmed().isEmpty()) {
        m_error.reset();
        m_preview.reset();
        m_hint.reset();
        emit changed();
        return;
    }
    // An address typed under a domain match means an address rule; a
    // keyword or an application name stays what the user chose.
    if ((m_match == UserRuleMatch::suffix || m_match == UserRuleMatch::exact)
        && detectRuleMatch(m_text) == UserRuleMatch::ipcidr)
        m_match = UserRuleMatch::ipcidr;
    // This must follow the possible switch to ipcidr, so that the pattern is checked and previewed
    // under the match that will be saved.
    const RulePatternCheck check = normalizeRulePattern(m_text, m_match);
    // The hint depends on the typed text and not on the check, so it can appear beside an error;
    // leaving the process match clears it.
    m_hint = m_match == UserRuleMatch::process ? lookupProcessHint(m_text) : std::nullopt;
    if (check.valid) {
        m_error.reset();
        m_preview = rulePreviewSentence(check.normalized, m_match, m_target);
    } else {
        m_error = check.error.value_or(QStringLiteral("格式错误"));
        m_preview.reset();
    }
    emit changed();
}

std::optional<UserRule> UserRuleDialogModel::saveUserRuleDialog(qint64 nowMs)
{
    // The check runs again here because the stored pattern must be the normalized form, and only
    // the typed text is kept between calls.
    const RulePatternCheck check = normalizeRulePattern(m_text, m_match);
    if (!check.valid) {
        m_error = check.error.value_or(QStringLiteral("格式错误"));
        m_preview.reset();
        emit changed();
        return std::nullopt;
    }
    UserRule rule;
    // Id 0 marks a new rule. An edit keeps its id, order and creation time, while lastError is not
    // copied, so an edited rule starts without its old error.
    rule.id = m_existing ? m_existing->id : 0;
    rule.pattern = check.normalized;
    rule.match = m_match;
    rule.target = m_target;
    rule.enabled = m_enabled;
    rule.order = m_existing ? m_existing->order : 0;
    rule.createdAt = m_existing ? m_existing->createdAt : nowMs;
    return rule;
}

QVariant UserRuleDialogModel::save()
{
    const std::optional<UserRule> rule = saveUserRuleDialog(clock().nowMs());
    return rule ? QVariant(userRuleToVariant(*rule)) : QVariant();
}

QVariant UserRuleDialogModel::deleteMarker() const
{
    return userRuleToVariant(userRuleDeleteMarker());
}

} // namespace bw
