#pragma once

// The first run of a new account: a screen that stays about 45 seconds while
// the account's first configuration is fetched. The progress and the two
// timers run on the Clock seam here; the screen only draws them. The
// configuration load, the end of the progress, the safety timer and the grace
// timer race: the finished flag lets the first one to decide report, once,
// and a closed screen reports nothing at all.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class Timer;
class StartGate;

inline constexpr qint64 kFirstRunProgressMs = 45000;
inline constexpr qint64 kFirstRunSafetyMs = 45500;
inline constexpr qint64 kFirstRunGraceMs = 7000;
// How often the progress is redrawn.
inline constexpr qint64 kFirstRunTickMs = 100;

enum class FirstInitStepState { pending, active, done };

struct FirstInitStep
{
    QString label;
    QString icon;
    // The progress from which the step counts as done.
    double threshold = 0;
};

const QList<FirstInitStep> &firstInitSteps();
// The state of each step at progress; the last step is never done.
QList<FirstInitStepState> firstInitStepStates(double progress);
// The shown percentage, rounded and held to 0..100.
int firstInitPercent(double progress);

class FirstRunPreparation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)

public:
    // Absent on success, else the failure text.
    using Loader = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit FirstRunPreparation(QObject *parent = nullptr);
    ~FirstRunPreparation() override;

    // What the screen reports to; by default the installed start gate's
    // first-run outcome.
    void setOutcome(std::function<void()> done, std::function<void(const QString &)> failed);
    // By default the subscription service's configuration refresh.
    void setLoader(Loader loader) { m_loader = std::move(loader); }

    // The screen opened: the progress, the safety timer and the load start.
    Q_INVOKABLE void start();
    // The screen went away: every later callback is ignored.
    Q_INVOKABLE void close();

    double progress() const { return m_progress; }
    int percent() const { return firstInitPercent(m_progress); }
    // Each step as {label, icon, state: "pending" | "active" | "done"}.
    QVariantList steps() const;
    bool finished() const { return m_finished; }
    bool isOpen() const { return m_open; }
    const std::optional<QString> &result() const { return m_result; }

signals:
    void changed();

private:
    void tick();
    void finishStep();
    void onGraceTimer();
    void report(const std::optional<QString> &failure);
    QCoro::Task<> loadFirstRunConfig();

    Loader m_loader;
    std::function<void()> m_done;
    std::function<void(const QString &)> m_failed;
    double m_progress = 0;
    std::optional<QString> m_result;
    bool m_finished = false;
    bool m_open = false;
    bool m_started = false;
    qint64 m_startedAtMs = 0;
    std::unique_ptr<Timer> m_animation;
    std::unique_ptr<Timer> m_safety;
    std::unique_ptr<Timer> m_grace;
    std::optional<QCoro::Task<>> m_loading;
};

} // namespace bw
