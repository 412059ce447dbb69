#pragma once

// What the small diagnostic screens show, worked out without a window: the
// help page's questions, a finding's card, a failover group's status row and
// a preparation step's row. The QML beside them only draws these.

#include "models/records/account_records.h"
#include "models/records/enums_failover.h"
#include "platform/replaceable.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace bw {

// --- help page ---------------------------------------------------------------

enum class FaqPlatform { all, android, desktop };

struct FaqEntry
{
    QString question;
    QString answer;
    FaqPlatform platform = FaqPlatform::all;
    std::optional<QString> actionLabel;
    // Opens a page from the page's context.
    std::function<void(QObject *context)> action;
};

// The ten questions, in order; made once per process.
const QList<FaqEntry> &faqEntries();
// Whether an entry is shown on a desktop system.
bool faqEntryShownOnDesktop(const FaqEntry &entry);
// An entry shows its button only with both a label and an action.
bool faqEntryHasButton(const FaqEntry &entry);

// --- finding card ------------------------------------------------------------

struct FindingCardLook
{
    // Warning takes the tertiary accent; every other status the error accent.
    bool warningAccent = false;
    bool showAdvice = false;
    bool showButton = false;
};
FindingCardLook findingCardLook(const DiagnosticFinding &finding);

// --- failover rows -------------------------------------------------------------

// One monitored group as its status row shows it.
struct FailoverGroupRow
{
    // The group's key, also what the actions are given.
    QString groupName;
    QString label;
    FailoverPhase phase = FailoverPhase::healthy;
    // The group runs on another proxy than before its failover.
    bool routedAway = false;
    QString routeTarget;
    std::optional<QDateTime> switchedAt;
    int entryCount = 0;
    bool onBackupEntry = false;
    int backupEntryNumber = 0;
    int entrySwitches24h = 0;
    int lineSwitches24h = 0;
    bool operator==(const FailoverGroupRow &) const = default;
};

// A switch time as month-day hour:minutes:seconds in local time ("3-3 9:05:07"):
// minutes and seconds with two digits, the rest without a leading zero.
QString formatShortTime(const QDateTime &at);

enum class RowTone { normal, muted, primary, orange, error };

struct FailoverRowLines
{
    QString phaseText;
    RowTone phaseTone = RowTone::primary;
    // Empty when the line is not shown.
    QString routeLine;
    QString switchTimeLine;
    bool showRevert = false;
    QString entryLine;
    RowTone entryTone = RowTone::muted;
    bool showResetEntry = false;
    QString entrySwitchesLine;
    QString lineSwitchesLine;
};
FailoverRowLines failoverRowLines(const FailoverGroupRow &row);

// The row's two buttons. The failover manager's undo steps install the owner;
// until then each default says so through its placeholder.
class FailoverRowActions
{
public:
    virtual ~FailoverRowActions() = default;
    // "立即切回原线路": back to the proxy the group used before.
    virtual void userManualRevert(const QString &groupName);
    // "切回主入口": back to the line's first entry.
    virtual void userManualResetEntry(const QString &groupName);
};
FailoverRowActions &failoverRowActions();
inline Replaceable<FailoverRowActions *> &installedFailoverRowActions()
{
    return processWideSlot<FailoverRowActions *>();
}

// --- preparation step row -----------------------------------------------------

enum class PreparationStepState { pending, active, done };

struct PreparationStepLook
{
    enum class Mark { icon, spinner, check } mark = Mark::icon;
    // 600 for the active step, else normal (400).
    int weight = 400;
    bool mutedText = true;
    double opacity = 1.0;
};
PreparationStepLook preparationStepLook(PreparationStepState state);

} // namespace bw
