/*
 * Bridges the plain view data of the diagnostic screens to QML. Finding and row items work out
 * their look once, in the constructor, and then serve it through constant properties, so a changed
 * finding or row needs a new item. Button calls from QML are checked again here against the same
 * flags that decide whether the button is shown. registerDiagnosticsQmlTypes() has to run before
 * QML that imports these types is loaded.
 */
#include "diagnostics/diagnostics_qml.h"
#include "diagnostics/line_diagnostics_page.h"
#include "diagnostics/network_diagnosis_page_qml.h"

#include "models/records/app_log.h"
#include "shell/support_chat.h"

#include <QPointer>
#include <QQmlEngine>

namespace bw {

namespace {

// Turns a tone into the word QML compares with. The return after the switch covers a value outside
// the enumerators and treats it as normal.
QString toneName(RowTone tone)
{
    switch (tone) {
    case RowTone::normal:
        return QStringLiteral("normal");
    case RowTone::muted:
        return QStringLiteral("muted");
    case RowTone::primary:
        return QStringLiteral("primary");
    case RowTone::orange:
        return QStringLiteral("orange");
    case RowTone::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("normal");
}

} // namespace

HelpPageModel::HelpPageModel(QObject *parent) : QObject(parent) {}

QVariantList HelpPageModel::entries() const
{
    QVariantList out;
    const QList<FaqEntry> &all = faqEntries();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const FaqEntry &e = all.at(i);
        if (!faqEntryShownOnDesktop(e))
            continue;
        // The index is the position in the full list, not among the shown entries, because
        // runAction() looks it up in faqEntries(). If entry 2 is hidden, the next shown one still
        // carries 3.
        out.append(QVariantMap{{QStringLiteral("index"), int(i)},
                               {QStringLiteral("question"), e.question},
                               {QStringLiteral("answer"), e.answer},
                               {QStringLiteral("hasButton"), faqEntryHasButton(e)},
                               {QStringLiteral("actionLabel"), e.actionLabel.value_or(QString())}});
    }
    return out;
}

void HelpPageModel::runAction(int index, QObject *context)
{
    const QList<FaqEntry> &all = faqEntries();
    // The index comes from QML, so it is checked against the list's bounds first; an entry without
    // a button has no action that could be called.
    if (index < 0 || index >= all.size() || !faqEntryHasButton(all.at(index)))
        return;
    all.at(index).action(context);
}

void HelpPageModel::openSupportChat(QObject *context)
{
    // The context is passed as a parameter, not captured: the parameter is kept in the coroutine's
    // frame, while a capture would go with the temporary lambda at the first suspension. QPointer
    // turns null if the page is destroyed.
    [](QPointer<QObject> ctx) -> QCoro::Task<void> {
        try {
            co_await bw::openSupportChat(ctx.data());
        } catch (const std::exception &e) {
            // Nobody awaits this task, so an exception has to be reported here or it would go
            // unnoticed.
            appLog(QStringLiteral("[help] support chat failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
        }
    }(context);
}

void HelpPageModel::noSuchPage(const QString &name)
{
    appLog(QStringLiteral("[help] no page named ") + name, LogLevel::warning);
}

DiagnosticFindingItem::DiagnosticFindingItem(DiagnosticFinding finding, QObject *parent)
    : QObject(parent), m_finding(std::move(finding)), m_look(findingCardLook(m_finding))
{
}

void DiagnosticFindingItem::runAction()
{
    // A card without a button ignores the call, even if QML makes it.
    if (m_look.showButton)
        m_finding.action();
}

FailoverGroupRowItem::FailoverGroupRowItem(FailoverGroupRow row, FailoverRowActions *actions, QObject *parent)
    : QObject(parent), m_row(std::move(row)), m_lines(failoverRowLines(m_row)), m_actions(actions)
{
}

QString FailoverGroupRowItem::phaseTone() const { return toneName(m_lines.phaseTone); }
QString FailoverGroupRowItem::entryTone() const { return toneName(m_lines.entryTone); }

FailoverRowActions &FailoverGroupRowItem::actions()
{
    // Looked up on each call, so an owner installed after this row was made is still used.
    return m_actions ? *m_actions : failoverRowActions();
}

void FailoverGroupRowItem::revert()
{
    // The flag was worked out from the row at construction, so the call acts on the state the user
    // sees.
    if (m_lines.showRevert)
        actions().userManualRevert(m_row.groupName);
}

void FailoverGroupRowItem::resetEntry()
{
    if (m_lines.showResetEntry)
        actions().userManualResetEntry(m_row.groupName);
}

QVariantMap DiagnosticViews::stepLook(const QString &state) const
{
    // An unknown name falls through to pending.
    const PreparationStepState s = state == QLatin1String("done")     ? PreparationStepState::done
                                   : state == QLatin1String("active") ? PreparationStepState::active
                                                                      : PreparationStepState::pending;
    const PreparationStepLook look = preparationStepLook(s);
    const QString mark = look.mark == PreparationStepLook::Mark::check     ? QStringLiteral("check")
                         : look.mark == PreparationStepLook::Mark::spinner ? QStringLiteral("spinner")
                                                                           : QStringLiteral("icon");
    return {{QStringLiteral("mark"), mark},
            {QStringLiteral("weight"), look.weight},
            {QStringLiteral("muted"), look.mutedText},
            {QStringLiteral("opacity"), look.opacity}};
}

void PageLineDiagnosticsOpener::openLineDiagnosticsPage(QObject *context)
{
    // The method is found by name at run time, so the page needs an invokable
    // openLineDiagnosticsPage without arguments. A null context and a page lacking that method end
    // in the same warning.
    if (!context || !QMetaObject::invokeMethod(context, "openLineDiagnosticsPage"))
        appLog(QStringLiteral("[account] line diagnostics page not opened: the page has no way to push it"),
               LogLevel::warning);
}

void registerDiagnosticsQmlTypes()
{
    // The static's initialiser runs once per process, so calling this function again registers
    // nothing twice.
    static const bool registered = [] {
        qmlRegisterType<HelpPageModel>("Brindlewave", 1, 0, "HelpPageModel");
        qmlRegisterType<LineDiagnosticsPageModel>("Brindlewave", 1, 0, "LineDiagnosticsPageModel");
        qmlRegisterType<NetworkDiagnosisPageModel>("Brindlewave", 1, 0, "NetworkDiagnosisPageModel");
        qmlRegisterType<NetworkDiagnosisPageView>("Brindlewave", 1, 0, "NetworkDiagnosisPageView");
        // Uncreatable: QML may name the type and read its properties, but instances come from C++,
        // which has the finding to build them from.
        qmlRegisterUncreatableType<DiagnosticFindingItem>("Brindlewave", 1, 0, "DiagnosticFindingItem",
                                                          QStringLiteral("made from a finding"));
        qmlRegisterUncreatableType<FailoverGroupRowItem>("Brindlewave", 1, 0, "FailoverGroupRowItem",
                                                         QStringLiteral("made from a group row"));
        qmlRegisterSingletonType<DiagnosticViews>("Brindlewave", 1, 0, "DiagnosticViews",
                                                  [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                      // The QML engine takes ownership of the object, and
                                                      // each engine gets its own.
                                                      return new DiagnosticViews;
                                                  });
        return true;
    }();
    (void)registered;
}

} // namespace bw
