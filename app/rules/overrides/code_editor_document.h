#pragma once

// The code editor's view of its own text document: the line numbers the
// gutter shows, and a whole-text replacement that is one undo step.

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>

namespace bw {

class CodeEditorDocument : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    // The numbers of the lines, one per line.
    Q_PROPERTY(QString gutterText READ gutterText NOTIFY linesChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY linesChanged)

public:
    explicit CodeEditorDocument(QObject *parent = nullptr) : QObject(parent) {}

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QString gutterText() const;
    int lineCount() const { return m_lineCount; }

    // Replaces the whole text as one undo step.
    Q_INVOKABLE void replaceText(const QString &text);

signals:
    void documentChanged();
    void linesChanged();

private:
    void recount();

    QPointer<QQuickTextDocument> m_document;
    int m_lineCount = 1;
    QMetaObject::Connection m_contents;
};

void registerCodeEditorQmlTypes();

} // namespace bw
