#pragma once

// The QML side of the small diagnostic screens: the help page's model, one
// finding and one failover group as objects a card or row draws, and the
// looks of a preparation step.

#include "account/account_page_model.h"
#include "diagnostics/diagnostic_views.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace bw {

// The help page's questions for this system, and its two ways on.
class HelpPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)

public:
    explicit HelpPageModel(QObject *parent = nullptr);
    // question, answer, hasButton, actionLabel and the entry's index.
    QVariantList entries() const;
    Q_INVOKABLE void runAction(int index, QObject *context);
    Q_INVOKABLE void openSupportChat(QObject *context);
    // The navigator had no page of that name.
    Q_INVOKABLE void noSuchPage(const QString &name);
};

class DiagnosticFindingItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(QString advice READ advice CONSTANT)
    Q_PROPERTY(bool hasAdvice READ hasAdvice CONSTANT)
    Q_PROPERTY(bool warningAccent READ warningAccent CONSTANT)
    Q_PROPERTY(bool showButton READ showButton CONSTANT)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)

public:
    explicit DiagnosticFindingItem(DiagnosticFinding finding, QObject *parent = nullptr);
    QString title() const { return m_finding.title; }
    QString detail() const { return m_finding.detail; }
    QString advice() const { return m_finding.suggestion.value_or(QString()); }
    bool hasAdvice() const { return m_look.showAdvice; }
    bool warningAccent() const { return m_look.warningAccent; }
    bool showButton() const { return m_look.showButton; }
    QString actionLabel() const { return m_finding.actionLabel.value_or(QString()); }
    Q_INVOKABLE void runAction();

private:
    DiagnosticFinding m_finding;
    FindingCardLook m_look;
};

class FailoverGroupRowItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString groupName READ groupName CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString phaseText READ phaseText CONSTANT)
    Q_PROPERTY(QString phaseTone READ phaseTone CONSTANT)
    Q_PROPERTY(QString routeLine READ routeLine CONSTANT)
    Q_PROPERTY(QString switchTimeLine READ switchTimeLine CONSTANT)
    Q_PROPERTY(bool showRevert READ showRevert CONSTANT)
    Q_PROPERTY(QString entryLine READ entryLine CONSTANT)
    Q_PROPERTY(QString entryTone READ entryTone CONSTANT)
    Q_PROPERTY(bool showResetEntry READ showResetEntry CONSTANT)
    Q_PROPERTY(QString entrySwitchesLine READ entrySwitchesLine CONSTANT)
    Q_PROPERTY(QString lineSwitchesLine READ lineSwitchesLine CONSTANT)

public:
    // actions null: the installed ones.
    explicit FailoverGroupRowItem(FailoverGroupRow row, FailoverRowActions *actions = nullptr,
                                  QObject *parent = nullptr);
    QString groupName() const { return m_row.groupName; }
    QString label() const { return m_row.label; }
    QString phaseText() const { return m_lines.phaseText; }
    QString phaseTone() const;
    QString routeLine() const { return m_lines.routeLine; }
    QString switchTimeLine() const { return m_lines.switchTimeLine; }
    bool showRevert() const { return m_lines.showRevert; }
    QString entryLine() const { return m_lines.entryLine; }
    QString entryTone() const;
    bool showResetEntry() const { return m_lines.showResetEntry; }
    QString entrySwitchesLine() const { return m_lines.entrySwitchesLine; }
    QString lineSwitchesLine() const { return m_lines.lineSwitchesLine; }
    Q_INVOKABLE void revert();
    Q_INVOKABLE void resetEntry();

private:
    FailoverRowActions &actions();

    FailoverGroupRow m_row;
    FailoverRowLines m_lines;
    FailoverRowActions *m_actions;
};

// The account page's "故障转移 (诊断)" pushes the line diagnostics page on the
// page's own navigator, as its other diagnostic pages are pushed; context is
// the account page.
class PageLineDiagnosticsOpener final : public AccountPageHooks
{
public:
    void openLineDiagnosticsPage(QObject *context) override;
};

// Singleton: the look of a preparation step by its state's name ("pending",
// "active", "done"): mark ("icon", "spinner", "check"), weight, muted,
// opacity.
class DiagnosticViews : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE QVariantMap stepLook(const QString &state) const;
};

void registerDiagnosticsQmlTypes();

} // namespace bw
