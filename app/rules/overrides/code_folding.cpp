/*
 * Finds the line ranges at which a text can fold, and projects that text with the closed ranges
 * hidden. The scan depends only on text and language and yields ranges ordered by first line. The
 * view keeps them beside a set of closed first lines, and rebuilds shown text, gutter and row
 * table together when text, language or that set changes. Positions in the shown text go back
 * through the row table to the whole text, so the table must match the shown text row for row.
 */
#include "rules/overrides/code_folding.h"

#include "platform/clipboard.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace bw {

namespace {

// Counts characters, not columns: a tab weighs the same as one space. The result also serves as
// the length of the prefix put before a fold marker.
int indentOf(const QString &line)
{
    int n = 0;
    while (n < line.size() && (line.at(n) == QLatin1Char(' ') || line.at(n) == QLatin1Char('\t')))
        ++n;
    return n;
}

bool blankOrComment(const QString &line)
{
    const QString trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

QList<FoldRange> yamlFolds(const QStringList &lines)
{
    QList<FoldRange> folds;
    for (int i = 0; i < lines.size(); ++i) {
        if (blankOrComment(lines.at(i)))
            continue;
        const int indent = indentOf(lines.at(i));
        int last = -1;
        for (int j = i + 1; j < lines.size(); ++j) {
            if (blankOrComment(lines.at(j)))
                continue;
            if (indentOf(lines.at(j)) <= indent)
                break;
            // Moves on content lines only, so blanks and comments inside a block are hidden with
            // it, while those trailing after it stay in view.
            last = j;
        }
        if (last > i)
            folds.append(FoldRange{i, last});
    }
    return folds;
}

// Brackets outside strings and comments; a bracket that closes on a later
// line than it opened makes a fold from the opening line to the line before
// the closing one, so the closing bracket stays in view.
QList<FoldRange> bracketFolds(const QString &text, bool comments)
{
    QList<FoldRange> folds;
    // A stack of the lines on which brackets opened. The kind of bracket is not kept, so a closer
    // pairs with the latest opener whatever its shape.
    QList<int> open;
    int line = 0;
    // Null while outside a string; otherwise the character that must come again to end it.
    QChar quote;
    bool lineComment = false;
    bool blockComment = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == QLatin1Char('\n')) {
            ++line;
            lineComment = false;
            // A single or double quoted string ends with its line, so an unclosed quote cannot
            // hide the brackets of later lines. A template runs on.
            if (!quote.isNull() && quote != QLatin1Char('`'))
                quote = QChar();
            continue;
        }
        if (lineComment)
            continue;
        if (blockComment) {
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                blockComment = false;
                // Steps over the slash too, so it cannot be read as the start of another comment.
                ++i;
            }
            continue;
        }
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (comments && c == QLatin1Char('/') && next == QLatin1Char('/')) {
            lineComment = true;
            continue;
        }
        if (comments && c == QLatin1Char('/') && next == QLatin1Char('*')) {
            blockComment = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || (comments && c == QLatin1Char('`'))) {
            quote = c;
            continue;
        }
        if (c == QLatin1Char('{') || c == QLatin1Char('[') || c == QLatin1Char('(')) {
            // A closer with nothing open is ignored, which keeps takeLast below from running on an
            // empty list.
            open.append(line);
        } else if ((c == QLatin1Char('}') || c == QLatin1Char(']') || c == QLatin1Char(')')) && !open.isEmpty()) {
            const int from = open.takeLast();
            if (line - 1 > from)
                folds.append(FoldRange{from, line - 1});
        }
    }
    // Wider folds come first among those sharing a first line, which the filter below relies on.
    // With 0 to 1 and 0 to 3 found, 0 to 3 is kept. The view needs this uniqueness because it
    // names a closed fold by its first line alone.
    std::sort(folds.begin(), folds.end(), [](const FoldRange &a, const FoldRange &b) {
        return a.firstLine != b.firstLine ? a.firstLine < b.firstLine : a.lastLine > b.lastLine;
    });
    // One fold per first line: the widest.
    QList<FoldRange> unique;
    for (const FoldRange &fold : folds)
        if (unique.isEmpty() || unique.last().firstLine != fold.firstLine)
            unique.append(fold);
    return unique;
}

} // namespace

QList<FoldRange> foldRanges(const QString &text, Language language)
{
    switch (language) {
    case Language::yaml:
        return yamlFolds(text.split(QLatin1Char('\n')));
    case Language::json:
        return bracketFolds(text, false);
    case Language::javaScript:
        return bracketFolds(text, true);
    }
    return {};
}

int lineOfPosition(const QString &text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    return int(QStringView(text).left(position).count(QLatin1Char('\n')));
}

// ---------------------------------------------------------------------------

void CodeFoldView::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Closed folds are remembered by line number, which means nothing in another text. Setting an
    // equal text returns earlier and leaves them closed.
    m_closed.clear();
    rebuild();
}

void CodeFoldView::setLanguage(const QString &language)
{
    if (language == m_language)
        return;
    m_language = language;
    m_closed.clear();
    rebuild();
}

// Recomputes everything derived from the text, the language and the closed set, then emits the one
// signal that all properties share. Language names are matched with case.
void CodeFoldView::rebuild()
{
    if (m_language == QLatin1String("yaml"))
        m_ranges = foldRanges(m_text, Language::yaml);
    else if (m_language == QLatin1String("javascript"))
        m_ranges = foldRanges(m_text, Language::javaScript);
    else if (m_language == QLatin1String("json"))
        m_ranges = foldRanges(m_text, Language::json);
    else
        m_ranges.clear();

    const QStringList lines = m_text.split(QLatin1Char('\n'));
    QHash<int, int> closedEnd;
    for (const FoldRange &r : std::as_const(m_ranges))
        if (m_closed.contains(r.firstLine))
            closedEnd.insert(r.firstLine, r.lastLine);
    m_lines.clear();
    QStringList shown;
    QStringList numbers;
    for (int i = 0; i < lines.size(); ++i) {
        m_lines.append(ShownLine{i, -1});
        shown.append(lines.at(i));
        numbers.append(QString::number(i + 1));
        const auto end = closedEnd.constFind(i);
        if (end == closedEnd.constEnd() || i + 1 >= lines.size())
            continue;
        // The marker sits at the hidden block's own indentation.
        const QString &firstHidden = lines.at(i + 1);
        shown.append(firstHidden.left(indentOf(firstHidden)) + QString::fromUtf8("\u22EF"));
        numbers.append(QString());
        m_lines.append(ShownLine{i + 1, *end});
        // Jumps past the hidden lines. A closed fold nested among them is not visited but stays in
        // the closed set, so it is still closed when the outer one opens.
        i = *end;
    }
    m_shown = shown.join(QLatin1Char('\n'));
    m_gutter = numbers.join(QLatin1Char('\n'));
    emit changed();
}

QVariantList CodeFoldView::markers() const
{
    QHash<int, int> rowOf;
    // Marker rows are left out because their line is the first hidden one, which may itself start
    // a fold; that fold must not get a control while hidden.
    for (int row = 0; row < m_lines.size(); ++row)
        if (m_lines.at(row).lastHidden < 0)
            rowOf.insert(m_lines.at(row).line, row);
    QVariantList out;
    for (const FoldRange &r : m_ranges) {
        const auto row = rowOf.constFind(r.firstLine);
        if (row == rowOf.constEnd())
            continue;
        out.append(QVariantMap{{QStringLiteral("row"), *row},
                               {QStringLiteral("line"), r.firstLine},
                               {QStringLiteral("folded"), m_closed.contains(r.firstLine)}});
    }
    return out;
}

// A line that starts no fold is ignored, so the closed set, and with it folded(), cannot be
// changed by a stray line number.
void CodeFoldView::toggle(int line)
{
    const bool known = std::any_of(m_ranges.cbegin(), m_ranges.cend(),
                                   [line](const FoldRange &r) { return r.firstLine == line; });
    if (!known)
        return;
    if (!m_closed.remove(line))
        m_closed.insert(line);
    rebuild();
}

void CodeFoldView::revealLine(int line)
{
    bool opened = false;
    for (const FoldRange &r : std::as_const(m_ranges))
        if (r.firstLine < line && line <= r.lastLine && m_closed.remove(r.firstLine))
            opened = true;
    if (opened)
        rebuild();
}

void CodeFoldView::unfoldAll()
{
    if (m_closed.isEmpty())
        return;
    m_closed.clear();
    rebuild();
}

int CodeFoldView::fullPosition(int shownPosition) const
{
    if (m_lines.isEmpty())
        return 0;
    // The shown line and the column in it.
    const int row = lineOfPosition(m_shown, shownPosition);
    // The search starts one character back because a line feed at the position itself ends this
    // row and does not begin it.
    const qsizetype rowStart = row == 0 ? 0 : m_shown.lastIndexOf(QLatin1Char('\n'), std::max(0, shownPosition - 1)) + 1;
    const int column = int(std::clamp<qsizetype>(shownPosition, 0, m_shown.size()) - rowStart);
    const ShownLine &shown = m_lines.at(std::min<int>(row, int(m_lines.size()) - 1));
    const auto startOfLine = [this](int line) -> int {
        qsizetype at = 0;
        for (int i = 0; i < line && at >= 0; ++i) {
            at = m_text.indexOf(QLatin1Char('\n'), at);
            if (at >= 0)
                ++at;
        }
        return at < 0 ? int(m_text.size()) : int(at);
    };
    if (shown.lastHidden >= 0) {
        // The marker's start means the start of the hidden block and any later column its end, so
        // selecting the marker takes in all the hidden lines.
        if (column == 0)
            return startOfLine(shown.line);
        const int next = startOfLine(shown.lastHidden + 1);
        // The end of the last hidden line, before its line feed.
        return next > 0 && next <= m_text.size() && m_text.at(next - 1) == QLatin1Char('\n') ? next - 1 : next;
    }
    const int start = startOfLine(shown.line);
    qsizetype end = m_text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = m_text.size();
    return int(std::min<qsizetype>(start + column, end));
}

// The ends may come in either order, as with a selection dragged backwards.
QString CodeFoldView::fullTextBetween(int shownStart, int shownEnd) const
{
    const int from = fullPosition(std::min(shownStart, shownEnd));
    const int to = fullPosition(std::max(shownStart, shownEnd));
    return m_text.mid(from, to - from);
}

// An empty range answers false and leaves the clipboard as it was.
bool CodeFoldView::copyBetween(int shownStart, int shownEnd) const
{
    const QString text = fullTextBetween(shownStart, shownEnd);
    return !text.isEmpty() && clipboard().setText(text);
}

} // namespace bw
