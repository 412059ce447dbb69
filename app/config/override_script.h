#pragma once

// User-written override scripts: a JavaScript "main(config)" that receives the
// whole configuration document and returns the document to use. The files
// live under "scripts" in the application-support directory; the engine that
// runs them is installed by the screens, which have the JavaScript runtime.

#include "models/records/profile.h"
#include "platform/expected.h"
#include "platform/json.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// A script that runs longer is interrupted: an endless loop would otherwise
// freeze the application, whose event loop waits for the run.
inline constexpr qint64 kOverrideScriptTimeLimitMs = 3000;

// What the engine made of one evaluation.
struct ScriptEvaluation
{
    enum class Kind {
        // text holds the engine's JSON text of the returned object.
        objectJson,
        // null, undefined, or a value that cannot be a document nor an error.
        nothing,
        // text names the cause: the engine's error, the kind of the value, or
        // the interruption.
        failed,
    };
    Kind kind = Kind::nothing;
    QString text;
};

class OverrideScriptEngine
{
public:
    virtual ~OverrideScriptEngine() = default;
    // Evaluates source in a fresh context and classifies the value of its
    // last expression; interrupts the run after limitMs.
    virtual ScriptEvaluation evaluate(const QString &source, qint64 limitMs) = 0;
};

inline Replaceable<OverrideScriptEngine *> &installedOverrideScriptEngine()
{
    return processWideSlot<OverrideScriptEngine *>();
}

// Waits for the application-support directory.
QCoro::Task<QString> scriptsDirPath();
QCoro::Task<QString> scriptFilePath(qint64 id);
QCoro::Task<QString> scriptPathOf(const Script &script);
// The file's text, or nothing when there is no script or no file.
QCoro::Task<std::optional<QString>> readScriptContent(std::optional<Script> script);

// The document the script returns; the input (with "proxy-providers" made
// present) when it returns null or nothing; an error naming the cause when it
// throws, is interrupted, or returns anything but a plain object.
Expected<Json, QString> runOverrideScript(const QString &scriptText, Json document);

} // namespace bw
