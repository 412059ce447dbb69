#pragma once

// Text the code editor takes in from elsewhere: a page at an address, or a
// picked file. Both are bounded as a profile download is (30 s, 16 MiB) and
// must be UTF-8; every failure is a value naming its cause, so the editor
// keeps its text and shows why. A logged address shows scheme and host only.

#include "platform/expected.h"
#include "platform/replaceable.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qint64 kImportTimeoutMs = 30000;
inline constexpr qint64 kImportMaxBytes = 16777216;

// The import dialog's check: "Value cannot be empty", "Value must be a url".
std::optional<QString> validateImportUrl(const QString &text);

// The bytes as text; none when they are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);

// A GET of url answering the body of a 2xx reply, else the failure's text.
// The app installs one over its plain HTTP client; without it nothing is
// fetched.
class TextFetcher
{
public:
    virtual ~TextFetcher() = default;
    virtual QCoro::Task<Expected<QByteArray, QString>> fetch(QUrl url);
};

inline Replaceable<TextFetcher *> &installedTextFetcher() { return processWideSlot<TextFetcher *>(); }
TextFetcher &textFetcher();

// The text for the editor, or the failure text; neither when the user
// cancelled.
struct ImportedText
{
    std::optional<QString> text;
    std::optional<QString> failure;
};

QCoro::Task<ImportedText> importTextFromUrl(QString url);
QCoro::Task<ImportedText> importTextFromFile();

// The editor's face of the two imports.
class CodeEditorImports : public QObject
{
    Q_OBJECT

public:
    explicit CodeEditorImports(QObject *parent = nullptr) : QObject(parent) {}

    // The dialog's validator: the message, or "" when the text is fine.
    Q_INVOKABLE QString validateUrl(const QString &text) const;
    Q_INVOKABLE void importUrl(const QString &url);
    Q_INVOKABLE void importFile();

signals:
    void imported(const QString &text);
    void failed(const QString &message);

private:
    void finish(const ImportedText &result);
};

} // namespace bw
