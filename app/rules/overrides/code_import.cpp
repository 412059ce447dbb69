/*
 * Brings text into the editor from an address or a picked file. Both routes are coroutines that
 * end in a result holding a text, a failure message or neither, and both decode strictly as UTF-8.
 * The QML-facing object starts them without waiting and reports the outcome through its signals,
 * provided it still exists by then.
 */
#include "rules/overrides/code_import.h"

#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/values/url_text.h"
#include "platform/file_picker.h"

#include <QPointer>
#include <QStringDecoder>

namespace bw {

namespace {

// Path, query, user name and port are left out, since any of them may carry something private.
QString addressForLog(const QUrl &url)
{
    return url.scheme() + QStringLiteral("://") + url.host();
}

} // namespace

// No value means the text is acceptable. Emptiness is tested first so that it gets its own
// message.
std::optional<QString> validateImportUrl(const QString &text)
{
    const LocalizedTexts texts = currentLocalizedTexts();
    const QString value = texts.text(QStringLiteral("value"));
    if (text.isEmpty())
        return texts.text(QStringLiteral("emptyTip"), value);
    if (!isUrl(text))
        return texts.text(QStringLiteral("urlTip"), value);
    return std::nullopt;
}

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error, where the decoder would
    // otherwise wait for the rest.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Must come after the assignment above, because decode answers a lazy object and the work
    // happens on conversion to QString. Empty input gives an empty text, not a failure.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<Expected<QByteArray, QString>> TextFetcher::fetch(QUrl)
{
    co_return unexpected(QStringLiteral("downloads are not available"));
}

TextFetcher &textFetcher()
{
    // Static, so a reference to this fallback stays valid after the call.
    static TextFetcher none;
    return installedTextFetcher().currentOr(none);
}

// The address is taken by value because the coroutine goes on after its caller's string may be
// gone.
QCoro::Task<ImportedText> importTextFromUrl(QString address)
{
    ImportedText result;
    const QUrl url(address);
    if (url.scheme() == QLatin1String("ftp")) {
        result.failure = QStringLiteral("ftp is not supported");
        co_return result;
    }
    Expected<QByteArray, QString> body = co_await textFetcher().fetch(url);
    if (!body) {
        appLog(QStringLiteral("[code-editor] import from ") + addressForLog(url) + QStringLiteral(" failed: ") +
                   body.error(),
               LogLevel::warning);
        result.failure = body.error();
        co_return result;
    }
    // Checked on the complete body; exactly 16777216 bytes still pass.
    if (body.value().size() > kImportMaxBytes) {
        result.failure = QStringLiteral("The download is larger than 16 MiB");
        co_return result;
    }
    result.text = decodeUtf8Strict(body.value());
    if (!result.text)
        result.failure = QStringLiteral("The download is not UTF-8 text");
    co_return result;
}

QCoro::Task<ImportedText> importTextFromFile()
{
    ImportedText result;
    const std::optional<PickedFile> picked = co_await filePicker().pickSingleFile();
    // Cancelling leaves both fields empty, which finish answers with no signal.
    if (!picked)
        co_return result;
    try {
        const QByteArray bytes = co_await readPickedFile(*picked);
        result.text = decodeUtf8Strict(bytes);
        if (!result.text)
            result.failure = QStringLiteral("The file is not UTF-8 text");
    } catch (...) {
        result.failure = exceptionText(std::current_exception());
    }
    co_return result;
}

QString CodeEditorImports::validateUrl(const QString &text) const
{
    return validateImportUrl(text).value_or(QString());
}

void CodeEditorImports::importUrl(const QString &url)
{
    // The lambda captures nothing: it is destroyed at the end of this statement, while its
    // parameters live on in the coroutine. The guarded pointer turns null if the object is deleted
    // during the download.
    [](QPointer<CodeEditorImports> self, QString url) -> QCoro::Task<> {
        const ImportedText result = co_await importTextFromUrl(std::move(url));
        if (self)
            self->finish(result);
    }(this, url);
}

void CodeEditorImports::importFile()
{
    [](QPointer<CodeEditorImports> self) -> QCoro::Task<> {
        const ImportedText result = co_await importTextFromFile();
        if (self)
            self->finish(result);
    }(this);
}

void CodeEditorImports::finish(const ImportedText &result)
{
    // Tests for the presence of a text, not its length, so an empty file is still imported.
    if (result.text)
        emit imported(*result.text);
    else if (result.failure)
        emit failed(*result.failure);
}

} // namespace bw
