#pragma once

// The override-script engine over Qt's JavaScript engine. It belongs to the
// screens' sources because it needs Qt Qml; the logic sees only the
// OverrideScriptEngine interface.

#include "config/override_script.h"

namespace bw {

class QjsOverrideScriptEngine final : public OverrideScriptEngine
{
public:
    // A fresh engine per run, so nothing a script defines survives it. The
    // run is interrupted from a watchdog thread once limitMs have passed.
    ScriptEvaluation evaluate(const QString &source, qint64 limitMs) override;
};

} // namespace bw
