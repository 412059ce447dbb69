/*
 * Runs an override script in an engine of its own and sorts the result into a failure text,
 * nothing, or the JSON text of an object. The engine lives for one call, so no globals carry over
 * between scripts. A second thread interrupts the evaluation when its time is up, and that outcome
 * is settled before the value is looked at.
 */
#include "config/qjs_override_script_engine.h"

#include <QJSEngine>
#include <QJSValue>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bw {

namespace {

// Interrupts the engine unless disarmed within the limit.
class Watchdog final
{
public:
    Watchdog(QJSEngine &engine, qint64 limitMs)
        : m_thread([this, &engine, limitMs] {
              std::unique_lock lock(m_mutex);
              // The predicate covers a disarm that comes before the wait begins, as well as
              // spurious wakeups.
              if (!m_done.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_disarmed; })) {
                  m_fired = true;
                  engine.setInterrupted(true);
              }
          })
    {
    }
    // Also stops the thread if the scope is left early; a second disarm finds nothing to join.
    ~Watchdog() { disarm(); }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // Returns whether the run was interrupted.
    bool disarm()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_disarmed = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        // Read without the lock, which is sound because the thread has ended by now.
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_disarmed = false;
    bool m_fired = false;
    // Declared last: the thread starts during construction and uses the members above, which must
    // exist by then.
    std::thread m_thread;
};

ScriptEvaluation failed(QString text)
{
    return {ScriptEvaluation::Kind::failed, std::move(text)};
}

bool isThenable(const QJSValue &value)
{
    return value.property(QStringLiteral("then")).isCallable();
}

} // namespace

ScriptEvaluation QjsOverrideScriptEngine::evaluate(const QString &source, qint64 limitMs)
{
    QJSEngine engine;
    QStringList trace;
    QJSValue value;
    bool interrupted = false;
    {
        // The watchdog holds a reference to the engine, so its thread is joined before the engine
        // can go away.
        Watchdog watchdog(engine, limitMs);
        value = engine.evaluate(source, QString(), 1, &trace);
        interrupted = watchdog.disarm();
    }
    if (interrupted)
        return failed(QStringLiteral("the script was stopped after running for %1 ms").arg(limitMs));
    // A script may throw a value that is not an Error, such as a string; only the filled trace
    // shows that it was thrown.
    if (value.isError() || !trace.isEmpty())
        return failed(value.toString());
    if (value.isNull() || value.isUndefined())
        return {ScriptEvaluation::Kind::nothing, {}};
    if (value.isString())
        return failed(QStringLiteral("main returned a text, not a map"));
    if (value.isBool())
        return failed(QStringLiteral("main returned a boolean, not a map"));
    if (value.isNumber()) {
        const double number = value.toNumber();
        // NaN and the infinities count as nothing, while an ordinary number such as 0 is a
        // failure.
        if (std::isnan(number) || std::isinf(number))
            return {ScriptEvaluation::Kind::nothing, {}};
        return failed(QStringLiteral("main returned a number, not a map"));
    }
    // Arrays and functions are objects too, so both are sorted out before the value is taken for a
    // map.
    if (value.isArray())
        return failed(QStringLiteral("main returned an array, not a map"));
    if (value.isCallable() || !value.isObject())
        return {ScriptEvaluation::Kind::nothing, {}};
    // A promise is never awaited here, so an async main would apply an empty
    // document as if it had succeeded.
    if (isThenable(value))
        return failed(QStringLiteral("main returned a promise (an async main is not supported), not a map"));
    const QJSValue json = engine.globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("stringify"));
    const QJSValue text = json.call({value});
    // stringify throws on a cyclic object, and gives undefined when the object's toJSON returns
    // undefined.
    if (text.isError())
        return failed(text.toString());
    if (!text.isString())
        return failed(QStringLiteral("main returned an object that has no JSON form"));
    return {ScriptEvaluation::Kind::objectJson, text.toString()};
}

} // namespace bw
