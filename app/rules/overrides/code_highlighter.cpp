/*
 * Colours a text document line by line as YAML, JavaScript or JSON. The QML-facing object turns
 * language names into a list, picks one by looking at the text, and attaches a fresh highlighter
 * whenever the document or the list changes. Within a line, strings and comments are marked first
 * and claim their characters; keys, keywords and literals then colour only what is unclaimed.
 * JavaScript comments and templates that span lines are carried forward in the block state.
 */
#include "rules/overrides/code_highlighter.h"

#include <QColor>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextDocument>

namespace bw {

namespace {

QTextCharFormat colour(const char *hex, bool italic = false)
{
    QTextCharFormat format;
    format.setForeground(QColor(QString::fromLatin1(hex)));
    if (italic)
        format.setFontItalic(true);
    return format;
}

// Stored with each text block, to tell the next one what it starts inside. Qt reports -1 when
// there is no earlier block or no state was set, so these values start at 0.
enum BlockState { plain = 0, inBlockComment = 1, inTemplate = 2 };

// Group 2 is the key without its indentation or list dash: in "- name: x" it is "name". The colon
// must be followed by a space or the end of the line, so the one in "a:b" makes no key.
const QRegularExpression &yamlKey()
{
    static const QRegularExpression re(QStringLiteral(R"(^(\s*(?:-\s+)?)([^\s#:'"][^#:]*?|"[^"]*"|'[^']*')\s*:(?=\s|$))"));
    return re;
}

// The word or number must stand as a whole value, with the line's end, a comma, a closing bracket
// or a "#" after it. In "port: 80" the 80 matches; in "port: 80 tcp" it does not.
const QRegularExpression &yamlLiteral()
{
    static const QRegularExpression re(
        QStringLiteral(R"((?<=^|[\s:\[,-])(true|false|null|yes|no|on|off|~|[-+]?\d+(?:\.\d+)?)(?=\s*(?:$|[,\]#])))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The closing quote is optional, so a string still being typed is matched to the end of the line.
// A backslash takes the next character with it.
const QRegularExpression &quoted()
{
    static const QRegularExpression re(QStringLiteral(R"("(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?)"));
    return re;
}

const QRegularExpression &scriptKeyword()
{
    static const QRegularExpression re(QStringLiteral(
        R"(\b(?:async|await|break|case|catch|class|const|continue|debugger|default|delete|do|else|export|extends|)"
        R"(finally|for|function|if|import|in|instanceof|let|new|of|return|super|switch|this|throw|try|typeof|var|)"
        R"(void|while|with|yield)\b)"));
    return re;
}

// Word boundaries keep digits inside names out: "x1" has no match, while "1.5e3" matches whole. A
// leading minus is not part of the match.
const QRegularExpression &scriptLiteral()
{
    static const QRegularExpression re(
        QStringLiteral(R"(\b(?:true|false|null|undefined|NaN|Infinity)\b|\b\d+(?:\.\d+)?(?:[eE][-+]?\d+)?\b)"));
    return re;
}

// A string counts as a key by the colon after it, which is looked at but not consumed.
const QRegularExpression &jsonKey()
{
    static const QRegularExpression re(QStringLiteral(R"("(?:[^"\\]|\\.)*"(?=\s*:))"));
    return re;
}

// One claimed character is enough to refuse the whole span, so a later pass never recolours part
// of a string or comment.
bool spanFree(const QList<bool> &taken, qsizetype start, qsizetype length)
{
    for (qsizetype i = start; i < start + length && i < taken.size(); ++i)
        if (taken.at(i))
            return false;
    return true;
}

} // namespace

// A single offered language wins whatever the text holds. Otherwise the tests run in order: a
// leading bracket for JSON, then "function" or an arrow for JavaScript, then YAML if offered, then
// the first in the list. JSON comes first so that an arrow inside one of its strings does not turn
// it into JavaScript.
std::optional<Language> highlightLanguage(const QList<Language> &offered, const QString &text)
{
    if (offered.isEmpty())
        return std::nullopt;
    if (offered.size() == 1)
        return offered.first();
    const QString start = text.trimmed().left(1);
    if (offered.contains(Language::json) && (start == QLatin1String("{") || start == QLatin1String("[")))
        return Language::json;
    if (offered.contains(Language::javaScript) && text.contains(QRegularExpression(QStringLiteral(R"(\bfunction\b|=>)"))))
        return Language::javaScript;
    if (offered.contains(Language::yaml))
        return Language::yaml;
    return offered.first();
}

void CodeSyntaxHighlighter::setLanguage(std::optional<Language> language)
{
    if (language == m_language)
        return;
    m_language = language;
    // Qt runs highlightBlock again for the whole document; without this, lines would keep the
    // former language's colours until edited.
    rehighlight();
}

void CodeSyntaxHighlighter::highlightBlock(const QString &text)
{
    // Qt keeps a block's state between runs, so it is reset first. Otherwise a line that no longer
    // opens a comment would go on passing that state to the next.
    setCurrentBlockState(plain);
    if (!m_language)
        return;
    switch (*m_language) {
    case Language::yaml:
        highlightYaml(text);
        break;
    case Language::javaScript:
        highlightScript(text, true);
        break;
    case Language::json:
        highlightScript(text, false);
        break;
    }
}

void CodeSyntaxHighlighter::highlightYaml(const QString &text)
{
    // One flag per character of the line, set by mark and read by the later passes.
    QList<bool> taken(text.size(), false);
    const auto mark = [&](qsizetype start, qsizetype length, const QTextCharFormat &format) {
        setFormat(int(start), int(length), format);
        for (qsizetype i = start; i < start + length && i < taken.size(); ++i)
            taken[i] = true;
    };
    // Strings first, so a "#" inside quotes is no comment.
    for (auto it = quoted().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        mark(m.capturedStart(), m.capturedLength(), colour(code_colors::kString));
    }
    // A "#" starts a comment only at the line's start or after a space, so "a#b" has none. Marking
    // to the end paints over any quoted span found behind the "#", such as one begun by an
    // apostrophe in the comment.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('#') && !taken.at(i) && (i == 0 || text.at(i - 1).isSpace())) {
            mark(i, text.size() - i, colour(code_colors::kComment, true));
            break;
        }
    const auto key = yamlKey().match(text);
    // A quoted key was claimed by the string pass and keeps the string colour.
    if (key.hasMatch() && spanFree(taken, key.capturedStart(2), key.capturedLength(2)))
        mark(key.capturedStart(2), key.capturedLength(2), colour(code_colors::kName));
    for (auto it = yamlLiteral().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (spanFree(taken, m.capturedStart(), m.capturedLength()))
            mark(m.capturedStart(), m.capturedLength(), colour(code_colors::kLiteral));
    }
}

// Serves both languages: the flag turns on comments, templates, keywords and carried states, while
// key colouring is for JSON alone. What the previous line left open is finished first, then the
// scan goes on from there.
void CodeSyntaxHighlighter::highlightScript(const QString &text, bool javaScript)
{
    QList<bool> taken(text.size(), false);
    const auto mark = [&](qsizetype start, qsizetype length, const QTextCharFormat &format) {
        setFormat(int(start), int(length), format);
        for (qsizetype i = start; i < start + length && i < taken.size(); ++i)
            taken[i] = true;
    };
    qsizetype i = 0;
    const int carried = previousBlockState() < 0 ? plain : previousBlockState();
    if (javaScript && carried == inBlockComment) {
        const qsizetype end = text.indexOf(QStringLiteral("*/"));
        if (end < 0) {
            mark(0, text.size(), colour(code_colors::kComment, true));
            // The whole line lies inside the comment, so the state is passed on and nothing else
            // is looked for.
            setCurrentBlockState(inBlockComment);
            return;
        }
        mark(0, end + 2, colour(code_colors::kComment, true));
        i = end + 2;
    } else if (javaScript && carried == inTemplate) {
        const qsizetype end = text.indexOf(QLatin1Char('`'));
        if (end < 0) {
            mark(0, text.size(), colour(code_colors::kString));
            setCurrentBlockState(inTemplate);
            return;
        }
        mark(0, end + 1, colour(code_colors::kString));
        i = end + 1;
    }
    // One pass for strings and comments, which hide everything inside them.
    while (i < text.size()) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (javaScript && c == QLatin1Char('/') && next == QLatin1Char('/')) {
            mark(i, text.size() - i, colour(code_colors::kComment, true));
            break;
        }
        if (javaScript && c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) {
                mark(i, text.size() - i, colour(code_colors::kComment, true));
                setCurrentBlockState(inBlockComment);
                break;
            }
            mark(i, end + 2 - i, colour(code_colors::kComment, true));
            i = end + 2;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || (javaScript && c == QLatin1Char('`'))) {
            qsizetype j = i + 1;
            // A backslash steps over two characters, so an escaped quote does not end the string.
            // At the end of a line this can carry j past the text.
            while (j < text.size() && text.at(j) != c)
                j += text.at(j) == QLatin1Char('\\') ? 2 : 1;
            // Only an unclosed template continues on the next line; the other quotes end with
            // theirs.
            if (j >= text.size() && c == QLatin1Char('`')) {
                mark(i, text.size() - i, colour(code_colors::kString));
                setCurrentBlockState(inTemplate);
                break;
            }
            // Covers the closing quote, cut to the line when there is none. An opening quote, one
            // letter and a final backslash have size 3 and leave j at 4, so the length is 3 and
            // not 5.
            const qsizetype length = std::min(j + 1, text.size()) - i;
            // The pattern may match a later string, so its start must be this very quote. In ["x",
            // {"a": 1}] the search from 1 finds the key at 7, and "x" is therefore a plain string.
            // No match gives -1, which never equals i.
            const bool isKey = !javaScript && jsonKey().match(text, i).capturedStart() == i;
            mark(i, length, colour(isKey ? code_colors::kName : code_colors::kString));
            i += length;
            continue;
        }
        ++i;
    }
    if (javaScript)
        for (auto it = scriptKeyword().globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (spanFree(taken, m.capturedStart(), m.capturedLength()))
                mark(m.capturedStart(), m.capturedLength(), colour(code_colors::kKeyword));
        }
    for (auto it = scriptLiteral().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (spanFree(taken, m.capturedStart(), m.capturedLength()))
            mark(m.capturedStart(), m.capturedLength(), colour(code_colors::kLiteral));
    }
}

// Case is ignored. Order and duplicates are kept, and the order matters because highlightLanguage
// falls back to the first entry.
QList<Language> languagesFromNames(const QStringList &names)
{
    QList<Language> languages;
    for (const QString &name : names) {
        const QString n = name.toLower();
        if (n == QLatin1String("yaml"))
            languages.append(Language::yaml);
        else if (n == QLatin1String("javascript"))
            languages.append(Language::javaScript);
        else if (n == QLatin1String("json"))
            languages.append(Language::json);
    }
    return languages;
}

void CodeHighlighter::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    m_document = document;
    // Rebuilding comes before the signal, so a handler of documentChanged already reads the
    // language chosen for the new document.
    rebuild();
    emit documentChanged();
}

void CodeHighlighter::setLanguages(const QStringList &languages)
{
    if (languages == m_languages)
        return;
    m_languages = languages;
    rebuild();
    emit languagesChanged();
}

// The highlighter is a child of the text document and goes when that does; the guarded pointer is
// then null and the answer is empty.
QString CodeHighlighter::activeLanguage() const
{
    if (!m_highlighter || !m_highlighter->language())
        return {};
    switch (*m_highlighter->language()) {
    case Language::yaml:
        return QStringLiteral("yaml");
    case Language::javaScript:
        return QStringLiteral("javascript");
    case Language::json:
        return QStringLiteral("json");
    }
    return {};
}

void CodeHighlighter::rebuild()
{
    // The old highlighter must go first, or two would format the same document. Deleting a null
    // pointer does nothing, which covers the first call.
    delete m_highlighter.data();
    if (!m_document || !m_document->textDocument())
        return;
    QTextDocument *text = m_document->textDocument();
    m_highlighter = new CodeSyntaxHighlighter(text);
    // The guess uses the text as it is now. Typing does not repeat it; a new document or language
    // list does.
    m_highlighter->setLanguage(highlightLanguage(languagesFromNames(m_languages), text->toPlainText()));
    emit activeLanguageChanged();
}


} // namespace bw
