#pragma once

// Where the code editor may fold: YAML by indentation (a line followed by
// deeper-indented lines), JavaScript and JSON by brackets that open on one
// line and close on a later one. A fold only hides lines from view; the text
// itself is never changed by folding.

#include "models/records/enums_storage.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

namespace bw {

// Lines counted from 0; the fold shows firstLine and hides the lines after
// it up to and including lastLine.
struct FoldRange
{
    int firstLine = 0;
    int lastLine = 0;
    bool operator==(const FoldRange &) const = default;
};

QList<FoldRange> foldRanges(const QString &text, Language language);

// The line that holds position (a character index into text).
int lineOfPosition(const QString &text, qsizetype position);

// What the editor shows while folds are closed: the text with each closed
// fold's hidden lines replaced by one marker line. The projection is only
// looked at, never edited, so the editor keeps the whole text (for find,
// save and undo) and shows this read-only view while anything is folded;
// copying from it maps back to the whole text.
class CodeFoldView : public QObject
{
    Q_OBJECT
    // The whole text; a new text opens every fold.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // "yaml", "javascript" or "json"; anything else has no folds.
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(bool folded READ folded NOTIFY changed)
    Q_PROPERTY(QString shownText READ shownText NOTIFY changed)
    // The whole text's line numbers of the shown lines, one per line (blank
    // for a marker line).
    Q_PROPERTY(QString gutterText READ gutterText NOTIFY changed)
    // One map per fold whose first line is shown: row (shown line), line
    // (the whole text's line), folded.
    Q_PROPERTY(QVariantList markers READ markers NOTIFY changed)

public:
    explicit CodeFoldView(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    bool folded() const { return !m_closed.isEmpty(); }
    QString shownText() const { return m_shown; }
    QString gutterText() const { return m_gutter; }
    QVariantList markers() const;
    const QList<FoldRange> &ranges() const { return m_ranges; }

    // Opens or closes the fold that starts on this line.
    Q_INVOKABLE void toggle(int line);
    // Opens every closed fold that hides this line of the whole text.
    Q_INVOKABLE void revealLine(int line);
    Q_INVOKABLE void unfoldAll();
    // The whole text's position for a position in the shown text: a marker
    // line stands for the lines it hides.
    Q_INVOKABLE int fullPosition(int shownPosition) const;
    // The whole text between two shown positions.
    Q_INVOKABLE QString fullTextBetween(int shownStart, int shownEnd) const;
    // Puts fullTextBetween on the clipboard; true when it took it.
    Q_INVOKABLE bool copyBetween(int shownStart, int shownEnd) const;

signals:
    void changed();

private:
    void rebuild();

    struct ShownLine
    {
        // The whole text's line; for a marker, the first hidden one.
        int line = 0;
        // A marker's last hidden line; -1 for an ordinary line.
        int lastHidden = -1;
    };

    QString m_text;
    QString m_language;
    QList<FoldRange> m_ranges;
    QSet<int> m_closed;
    QList<ShownLine> m_lines;
    QString m_shown;
    QString m_gutter;
};

} // namespace bw
