#pragma once

// Colours for the code editor's text: YAML, JavaScript and JSON, each only
// when the caller offered that language, in the Atom One Light palette. It
// works on the editor's own text document, so the text itself never changes.

#include "models/records/enums_storage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QStringList>
#include <QSyntaxHighlighter>

#include <optional>

namespace bw {

namespace code_colors {
inline constexpr auto kText = "#383A42";
inline constexpr auto kBackground = "#FAFAFA";
inline constexpr auto kComment = "#A0A1A7";
inline constexpr auto kKeyword = "#A626A4";
inline constexpr auto kName = "#E45649";
inline constexpr auto kLiteral = "#0184BB";
inline constexpr auto kString = "#50A14F";
} // namespace code_colors

// The language the text is highlighted as: the only one offered, else the
// one the text looks like among those offered; none when none is offered.
std::optional<Language> highlightLanguage(const QList<Language> &offered, const QString &text);

class CodeSyntaxHighlighter final : public QSyntaxHighlighter
{
public:
    explicit CodeSyntaxHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}
    void setLanguage(std::optional<Language> language);
    std::optional<Language> language() const { return m_language; }

protected:
    void highlightBlock(const QString &text) override;

private:
    void highlightYaml(const QString &text);
    void highlightScript(const QString &text, bool javaScript);

    std::optional<Language> m_language;
};

// The QML face: the editor's document and the offered languages by name
// ("yaml", "javascript", "json").
class CodeHighlighter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QStringList languages READ languages WRITE setLanguages NOTIFY languagesChanged)
    Q_PROPERTY(QString activeLanguage READ activeLanguage NOTIFY activeLanguageChanged)

public:
    explicit CodeHighlighter(QObject *parent = nullptr) : QObject(parent) {}

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QStringList languages() const { return m_languages; }
    void setLanguages(const QStringList &languages);
    QString activeLanguage() const;

signals:
    void documentChanged();
    void languagesChanged();
    void activeLanguageChanged();

private:
    void rebuild();

    QPointer<QQuickTextDocument> m_document;
    QStringList m_languages;
    QPointer<CodeSyntaxHighlighter> m_highlighter;
};

// Offered language names as the enumeration; unknown names are dropped.
QList<Language> languagesFromNames(const QStringList &names);

} // namespace bw
