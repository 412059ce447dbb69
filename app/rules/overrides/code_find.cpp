#include "rules/overrides/code_find.h"

#include "l10n/message_lookup.h"

#include <QRegularExpression>

namespace bw {

QList<TextMatch> findMatches(const QString &text, const QString &query, bool matchCase, bool regex)
{
    QList<TextMatch> found;
    if (query.isEmpty())
        return found;
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (!matchCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression pattern(regex ? query : QRegularExpression::escape(query), options);
    if (!pattern.isValid())
        return found;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength() > 0)
            found.append(TextMatch{match.capturedStart(), match.capturedLength()});
    }
    return found;
}

int CodeFindController::currentStart() const
{
    return m_current >= 0 ? int(m_matches.at(m_current).start) : -1;
}

int CodeFindController::currentLength() const
{
    return m_current >= 0 ? int(m_matches.at(m_current).length) : 0;
}

QString CodeFindController::resultText() const
{
    if (m_matches.isEmpty())
        return currentLocalizedTexts().text(QStringLiteral("none"));
    return QString::number(m_current + 1) + QLatin1Char('/') + QString::number(m_matches.size());
}

void CodeFindController::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_current = -1;
    refresh();
}

void CodeFindController::setMatchCase(bool on)
{
    if (on == m_matchCase)
        return;
    m_matchCase = on;
    m_current = -1;
    refresh();
}

void CodeFindController::setRegex(bool on)
{
    if (on == m_regex)
        return;
    m_regex = on;
    m_current = -1;
    refresh();
}

void CodeFindController::start(const QString &selection)
{
    m_active = true;
    if (!selection.isEmpty())
        m_query = selection;
    m_current = -1;
    refresh();
}

void CodeFindController::close()
{
    m_active = false;
    m_matches.clear();
    m_current = -1;
    emit changed();
}

void CodeFindController::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    refresh();
}

void CodeFindController::next()
{
    if (m_matches.isEmpty())
        return;
    m_current = (m_current + 1) % int(m_matches.size());
    emit changed();
}

void CodeFindController::previous()
{
    if (m_matches.isEmpty())
        return;
    m_current = m_current <= 0 ? int(m_matches.size()) - 1 : m_current - 1;
    emit changed();
}

void CodeFindController::refresh()
{
    const qsizetype keptAt = m_current >= 0 ? m_matches.at(m_current).start : -1;
    m_matches = m_active ? findMatches(m_text, m_query, m_matchCase, m_regex) : QList<TextMatch>();
    m_current = -1;
    if (!m_matches.isEmpty()) {
        m_current = 0;
        // The match at or after where the current one was stays current.
        if (keptAt >= 0)
            for (int i = 0; i < m_matches.size(); ++i)
                if (m_matches.at(i).start >= keptAt) {
                    m_current = i;
                    break;
                }
    }
    emit changed();
}

} // namespace bw
