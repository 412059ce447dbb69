#include "rules/overrides/code_folding.h"

#include <QStringList>

#include <algorithm>

namespace bw {

namespace {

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
    QList<int> open;
    int line = 0;
    QChar quote;
    bool lineComment = false;
    bool blockComment = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == QLatin1Char('\n')) {
            ++line;
            lineComment = false;
            if (!quote.isNull() && quote != QLatin1Char('`'))
                quote = QChar();
            continue;
        }
        if (lineComment)
            continue;
        if (blockComment) {
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                blockComment = false;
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
            open.append(line);
        } else if ((c == QLatin1Char('}') || c == QLatin1Char(']') || c == QLatin1Char(')')) && !open.isEmpty()) {
            const int from = open.takeLast();
            if (line - 1 > from)
                folds.append(FoldRange{from, line - 1});
        }
    }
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

} // namespace bw
