/*
 * Finds the text of a user's override script and runs it over a configuration document. The
 * script's id gives the file name, and its text and the document as JSON become one piece of
 * source for the installed engine. The engine's verdict then decides between the new document, the
 * input and an error.
 */
#include "config/override_script.h"

#include "core/app_directories.h"

#include <QDir>
#include <QFile>

namespace bw {

QCoro::Task<QString> scriptsDirPath()
{
    const AppDirectories::Outcome support = co_await AppDirectories::instance().support();
    const QString base = support ? *support : QString();
    co_return QDir(base).filePath(QStringLiteral("scripts"));
}

QCoro::Task<QString> scriptFilePath(qint64 id)
{
    const QString dir = co_await scriptsDirPath();
    co_return QDir(dir).filePath(QString::number(id) + QStringLiteral(".js"));
}

QCoro::Task<QString> scriptPathOf(const Script &script)
{
    return scriptFilePath(script.id);
}

QCoro::Task<std::optional<QString>> readScriptContent(std::optional<Script> script)
{
    if (!script)
        co_return std::nullopt;
    const QString path = co_await scriptPathOf(*script);
    QFile file(path);
    // A missing and an unreadable file look the same to the caller: nothing.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return QString::fromUtf8(file.readAll());
}

Expected<Json, QString> runOverrideScript(const QString &scriptText, Json document)
{
    if (!document.is_object())
        document = Json::object();
    const auto providers = document.find("proxy-providers");
    if (providers == document.end() || providers->is_null())
        document["proxy-providers"] = Json::object();

    OverrideScriptEngine *engine = installedOverrideScriptEngine().current();
    if (!engine)
        return unexpected(QStringLiteral("override script: no script engine is available"));

    const QString spaces = QStringLiteral("      ");
    // The document is pasted in as the argument, since JSON text is also a JavaScript expression:
    // the source ends in main({"mode":"rule"}), and the value of that call is what the engine
    // classifies.
    const QString source = spaces + scriptText + QLatin1Char('\n') + spaces + QStringLiteral("main(") +
                           fromStd(document.dump()) + QStringLiteral(")\n    ");
    const ScriptEvaluation result = engine->evaluate(source, kOverrideScriptTimeLimitMs);
    switch (result.kind) {
    case ScriptEvaluation::Kind::failed:
        return unexpected(QStringLiteral("override script failed: ") + result.text);
    case ScriptEvaluation::Kind::nothing:
        return document;
    case ScriptEvaluation::Kind::objectJson:
        break;
    }
    // Parsed without exceptions; bad text comes back as a discarded value and is refused below
    // along with arrays and scalars.
    Json decoded = Json::parse(result.text.toStdString(), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object())
        return unexpected(QStringLiteral("override script failed: main returned something that is not a map"));
    return decoded;
}

} // namespace bw
