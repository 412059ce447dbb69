#include "rules/user_rule_service.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "rules/ip_address.h"
#include "rules/service_load.h"
#include "storage/db/profile_id.h"

#include <QDateTime>

#include <algorithm>

namespace bw {

namespace {

QString matchLabel(UserRuleMatch m)
{
    switch (m) {
    case UserRuleMatch::suffix:
        return QStringLiteral("包含子域名");
    case UserRuleMatch::exact:
        return QStringLiteral("仅这个域名");
    case UserRuleMatch::keyword:
        return QStringLiteral("包含关键词");
    case UserRuleMatch::ipcidr:
        return QStringLiteral("IP 或网段");
    case UserRuleMatch::process:
        return QStringLiteral("按应用");
    }
    return {};
}

QList<UserRule> sortedByOrder(QList<UserRule> rules)
{
    std::stable_sort(rules.begin(), rules.end(),
                     [](const UserRule &a, const UserRule &b) { return a.order < b.order; });
    return rules;
}

void appendSection(QStringList &out, const QList<UserRule> &sorted, UserRuleTarget target, const QString &name)
{
    QStringList lines;
    for (const UserRule &r : sorted) {
        if (r.target != target)
            continue;
        lines.append(QStringLiteral("  %1 %2（%3）")
                         .arg(r.enabled ? QStringLiteral("✓") : QStringLiteral("✗"), r.pattern, matchLabel(r.match)));
    }
    out.append(QString());
    if (lines.isEmpty()) {
        out.append(QStringLiteral("【%1】无").arg(name));
        return;
    }
    out.append(QStringLiteral("【%1】共 %2 条").arg(name).arg(lines.size()));
    out.append(lines);
}

} // namespace

bool looksLikeIpv6(const QString &text)
{
    return text.contains(u':') && isIPv6Address(text);
}

QString userRulesExportText(const QList<UserRule> &rules, bool paused, const QDateTime &localTime)
{
    const QList<UserRule> sorted = sortedByOrder(rules);
    QStringList out;
    out.append(QStringLiteral("=========== 本地规则导出 ==========="));
    out.append(QStringLiteral("导出时间：") + localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (paused) {
        out.append(QStringLiteral("共 %1 条，当前生效 0 条（总开关已暂停）").arg(sorted.size()));
    } else {
        const auto effective = std::count_if(sorted.cbegin(), sorted.cend(), [](const UserRule &r) {
            return r.enabled && !r.lastError.has_value();
        });
        out.append(QStringLiteral("共 %1 条，已生效 %2 条").arg(sorted.size()).arg(effective));
    }
    out.append(QStringLiteral("总开关：")
               + (paused ? QStringLiteral("⏸️ 已暂停（所有本地规则不生效）") : QStringLiteral("✅ 已启用")));
    appendSection(out, sorted, UserRuleTarget::direct, QStringLiteral("走直连"));
    appendSection(out, sorted, UserRuleTarget::proxy, QStringLiteral("走代理"));
    appendSection(out, sorted, UserRuleTarget::reject, QStringLiteral("禁止联网"));
    QStringList failed;
    for (const UserRule &r : sorted) {
        if (r.lastError)
            failed.append(QStringLiteral("  ✗ %1 — %2").arg(r.pattern, *r.lastError));
    }
    if (!failed.isEmpty()) {
        out.append(QString());
        out.append(QStringLiteral("【⚠️ 失效规则】共 %1 条").arg(failed.size()));
        out.append(failed);
    }
    out.append(QString());
    out.append(QStringLiteral("=================================="));
    out.append(QStringLiteral("请把以上内容发送给客服，方便快速定位问题。"));
    return out.join(u'\n');
}

OneShot<bool> UserRuleService::startLoad()
{
    OneShot<bool> done;
    load();
    m_loaded = true;
    m_pendingLoad.reset();
    done.complete(true);
    return done;
}

void UserRuleService::load()
{
    Preferences &prefs = preferences();
    if (prefs.contains(kScopeSwitchPendingKey)) {
        appLog(QStringLiteral("[UserRuleService] scope switch pending — loading isolated empty "
                              "(crash-recovery guard; repaired at next credentialed login)"));
        publish({});
        m_paused = false;
        emit pausedChanged();
        return;
    }
    QString text = prefs.getString(kUserRulesKey).value_or(QString());
    if (text.isEmpty()) {
        const QString older = prefs.getString(kUserRulesOldKey).value_or(QString());
        if (!older.isEmpty()) {
            // The older key stays: a failed copy is read from it again next time.
            (void)prefs.setString(kUserRulesKey, older);
            text = older;
        }
    }
    QList<UserRule> loaded;
    if (!text.isEmpty()) {
        if (auto decoded = decodeUserRules(text))
            loaded = sortedByOrder(*decoded);
    }
    publish(loaded);
    m_paused = prefs.getBool(kUserRulesPausedKey).value_or(false);
    emit pausedChanged();
}

void UserRuleService::publish(QList<UserRule> rules)
{
    m_rules = std::move(rules);
    emit rulesChanged();
}

void UserRuleService::persist()
{
    // The store writes synchronously, so no account switch can come between
    // the change and its write: the generation needs no check here.
    (void)preferences().setString(kUserRulesKey, encodeUserRules(m_rules));
}

qint64 UserRuleService::nextOrder() const
{
    qint64 next = 0;
    for (const UserRule &r : m_rules)
        next = std::max(next, r.order + 1);
    return next;
}

QCoro::Task<std::optional<UserRule>> UserRuleService::addUserRule(bool enabled, UserRuleMatch match,
                                                                  QString pattern, UserRuleTarget target)
{
    co_await ensureUserRulesLoaded(*this);
    if (m_rules.size() >= kMaxUserRules)
        co_return std::nullopt;
    const auto id = nextProfileId();
    if (!id)
        co_return std::nullopt;
    UserRule rule{*id, pattern, match, target, enabled, nextOrder(), std::nullopt, clock().nowMs()};
    QList<UserRule> next = m_rules;
    next.append(rule);
    publish(std::move(next));
    persist();
    co_return rule;
}

QCoro::Task<BulkAddResult> UserRuleService::addUserRules(QList<BulkRuleLine> lines)
{
    co_await ensureUserRulesLoaded(*this);
    BulkAddResult result;
    if (lines.isEmpty())
        co_return result;
    const qsizetype room = kMaxUserRules - m_rules.size();
    if (room <= 0) {
        for (const BulkRuleLine &l : lines)
            result.skipped.append(l.text);
        result.capHit = true;
        co_return result;
    }
    QList<UserRule> working = m_rules;
    qint64 order = nextOrder();
    for (const BulkRuleLine &line : lines) {
        if (line.error) {
            result.skipped.append(line.text);
            continue;
        }
        if (result.added.size() >= room) {
            result.skipped.append(line.text);
            result.capHit = true;
            continue;
        }
        const bool duplicate = std::any_of(working.cbegin(), working.cend(), [&](const UserRule &r) {
            return r.pattern == line.normalizedPattern && r.match == line.match && r.target == line.target;
        });
        const auto id = duplicate ? Expected<qint64, QString>(0) : nextProfileId();
        if (duplicate || !id) {
            result.skipped.append(line.text);
            continue;
        }
        UserRule rule{*id, line.normalizedPattern, line.match, line.target, true, order++, std::nullopt,
                      clock().nowMs()};
        working.append(rule);
        result.added.append(rule);
    }
    if (!result.added.isEmpty()) {
        publish(std::move(working));
        persist();
    }
    co_return result;
}

QCoro::Task<std::optional<UserRule>> UserRuleService::updateUserRule(qint64 id, bool enabled,
                                                                     std::optional<QString> pattern,
                                                                     std::optional<UserRuleMatch> match,
                                                                     std::optional<UserRuleTarget> target)
{
    co_await ensureUserRulesLoaded(*this);
    QList<UserRule> next = m_rules;
    for (UserRule &r : next) {
        if (r.id != id)
            continue;
        r.enabled = enabled;
        if (pattern)
            r.pattern = *pattern;
        if (match)
            r.match = *match;
        if (target)
            r.target = *target;
        r.lastError.reset();
        const UserRule updated = r;
        publish(std::move(next));
        persist();
        co_return updated;
    }
    co_return std::nullopt;
}

QCoro::Task<> UserRuleService::removeUserRule(qint64 id)
{
    co_await ensureUserRulesLoaded(*this);
    QList<UserRule> next = m_rules;
    if (next.removeIf([id](const UserRule &r) { return r.id == id; }) == 0)
        co_return;
    publish(std::move(next));
    persist();
}

QCoro::Task<> UserRuleService::reorderUserRuleSection(UserRuleTarget target, QList<qint64> ids)
{
    co_await ensureUserRulesLoaded(*this);
    QList<qint64> wanted;
    for (qint64 id : ids) {
        const bool inSection = std::any_of(m_rules.cbegin(), m_rules.cend(), [&](const UserRule &r) {
            return r.id == id && r.target == target;
        });
        if (inSection && !wanted.contains(id))
            wanted.append(id);
    }
    for (const UserRule &r : m_rules) {
        if (r.target == target && !wanted.contains(r.id))
            wanted.append(r.id);
    }
    QList<UserRule> next;
    qsizetype taken = 0;
    for (const UserRule &r : m_rules) {
        if (r.target != target) {
            next.append(r);
            continue;
        }
        const qint64 id = wanted[taken++];
        next.append(*std::find_if(m_rules.cbegin(), m_rules.cend(), [id](const UserRule &x) { return x.id == id; }));
    }
    for (qsizetype i = 0; i < next.size(); ++i)
        next[i].order = i;
    publish(std::move(next));
    persist();
}

void UserRuleService::setUserRulesPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    emit pausedChanged();
    (void)preferences().setBool(kUserRulesPausedKey, paused);
}

QCoro::Task<> UserRuleService::clearUserRules()
{
    co_await ensureUserRulesLoaded(*this);
    publish({});
    persist();
}

QCoro::Task<QString> UserRuleService::exportUserRulesText()
{
    co_await ensureUserRulesLoaded(*this);
    co_return userRulesExportText(m_rules, m_paused, clock().localNow());
}

void UserRuleService::updateRuleErrors(const QMap<qint64, QString> &errors)
{
    if (!m_loaded)
        return;
    QList<UserRule> next = m_rules;
    bool changed = false;
    for (UserRule &r : next) {
        const auto found = errors.constFind(r.id);
        const std::optional<QString> error =
            found == errors.cend() ? std::nullopt : std::optional<QString>(found.value());
        if (error != r.lastError) {
            r.lastError = error;
            changed = true;
        }
    }
    if (!changed)
        return;
    publish(std::move(next));
    persist();
}

void UserRuleService::clearUserRulesForAccountSwitch()
{
    Preferences &prefs = preferences();
    for (const QString &key : {kUserRulesKey, kUserRulesOldKey, kUserRulesPausedKey}) {
        if (!prefs.remove(key))
            break;
    }
    publish({});
    m_paused = false;
    emit pausedChanged();
    m_loaded = true;
}

void UserRuleService::adoptSwitchedScope(QList<UserRule> rules, bool paused)
{
    publish(sortedByOrder(std::move(rules)));
    m_paused = paused;
    emit pausedChanged();
    m_loaded = true;
    m_pendingLoad.reset();
}

void UserRuleService::deleteUserRuleArchives()
{
    Preferences &prefs = preferences();
    const QString rulesPrefix = kUserRulesKey + u'.';
    const QString pausedPrefix = kUserRulesPausedKey + u'.';
    QStringList doomed;
    for (const QString &key : prefs.keys()) {
        if (key.startsWith(rulesPrefix) || key.startsWith(pausedPrefix))
            doomed.append(key);
    }
    doomed.append(kUserRulesOwnerKey);
    for (const QString &key : doomed) {
        if (prefs.contains(key) && !prefs.remove(key)) {
            appLog(QStringLiteral("[UserRuleService] deleteScopedArchives failed: prefs flush returned false\n")
                   + QStringLiteral("removing ") + key);
            return;
        }
    }
}

UserRuleService &userRuleService()
{
    static UserRuleService defaultService;
    return installedUserRuleService().currentOr(defaultService);
}

} // namespace bw
