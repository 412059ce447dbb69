#include "rules/overrides/code_editor_document.h"

#include "rules/overrides/code_find.h"
#include "rules/overrides/code_folding.h"
#include "rules/overrides/code_highlighter.h"
#include "rules/overrides/code_import.h"

#include <QQmlEngine>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

namespace bw {

void CodeEditorDocument::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    QObject::disconnect(m_contents);
    m_document = document;
    if (m_document && m_document->textDocument())
        m_contents = connect(m_document->textDocument(), &QTextDocument::blockCountChanged, this,
                             [this] { recount(); });
    recount();
    emit documentChanged();
}

QString CodeEditorDocument::gutterText() const
{
    QStringList numbers;
    numbers.reserve(m_lineCount);
    for (int line = 1; line <= m_lineCount; ++line)
        numbers.append(QString::number(line));
    return numbers.join(QLatin1Char('\n'));
}

void CodeEditorDocument::replaceText(const QString &text)
{
    QTextDocument *document = m_document ? m_document->textDocument() : nullptr;
    if (!document)
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
}

void CodeEditorDocument::recount()
{
    const int count = m_document && m_document->textDocument() ? m_document->textDocument()->blockCount() : 1;
    if (count == m_lineCount)
        return;
    m_lineCount = count;
    emit linesChanged();
}

void registerCodeEditorQmlTypes()
{
    qmlRegisterType<CodeHighlighter>("Brindlewave", 1, 0, "CodeHighlighter");
    qmlRegisterType<CodeFindController>("Brindlewave", 1, 0, "CodeFindController");
    qmlRegisterType<CodeEditorDocument>("Brindlewave", 1, 0, "CodeEditorDocument");
    qmlRegisterType<CodeEditorImports>("Brindlewave", 1, 0, "CodeEditorImports");
    qmlRegisterType<CodeFoldView>("Brindlewave", 1, 0, "CodeFoldView");
}

} // namespace bw
