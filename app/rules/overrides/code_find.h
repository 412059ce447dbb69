#pragma once

// The code editor's find bar: every match of the search text in the editor's
// text, with match case and regular expressions, and the current match that
// the previous and next buttons move through (wrapping at both ends). A
// pattern that does not compile finds nothing.

#include <QList>
#include <QObject>
#include <QString>

namespace bw {

struct TextMatch
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextMatch &) const = default;
};

// Matches of query in text; empty for an empty query or a broken pattern.
// Empty matches of a pattern are skipped, so a search never stalls.
QList<TextMatch> findMatches(const QString &text, const QString &query, bool matchCase, bool regex);

class CodeFindController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool matchCase READ matchCase WRITE setMatchCase NOTIFY changed)
    Q_PROPERTY(bool regex READ regex WRITE setRegex NOTIFY changed)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY changed)
    // -1 when there is no match.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(int currentStart READ currentStart NOTIFY changed)
    Q_PROPERTY(int currentLength READ currentLength NOTIFY changed)
    // "none", else "<current>/<count>" counted from 1.
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)

public:
    explicit CodeFindController(QObject *parent = nullptr) : QObject(parent) {}

    bool active() const { return m_active; }
    QString query() const { return m_query; }
    bool matchCase() const { return m_matchCase; }
    bool regex() const { return m_regex; }
    int matchCount() const { return int(m_matches.size()); }
    int currentIndex() const { return m_current; }
    int currentStart() const;
    int currentLength() const;
    QString resultText() const;
    const QList<TextMatch> &matches() const { return m_matches; }

    void setQuery(const QString &query);
    void setMatchCase(bool on);
    void setRegex(bool on);

    // Opens the search; a non-empty selection becomes the search text.
    Q_INVOKABLE void start(const QString &selection);
    Q_INVOKABLE void close();
    // The editor's text changed: matches are found again, the current one
    // kept by position where it can be.
    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();

signals:
    void changed();

private:
    void refresh();

    QString m_text;
    QString m_query;
    bool m_active = false;
    bool m_matchCase = false;
    bool m_regex = false;
    QList<TextMatch> m_matches;
    int m_current = -1;
};

} // namespace bw
