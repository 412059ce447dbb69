#pragma once

// A value shown at most once a second: the first change after a quiet second
// shows at once and opens a one-second window; changes inside the window are
// held, the latest shown when it ends, which opens the next window; a window
// that ends with nothing held closes, so the next change shows at once again.
// A view that is not mounted shows nothing more once its window ends. Timers
// run on the Clock seam.

#include <QObject>
#include <QVariant>

#include <memory>

namespace bw {

class Timer;

class ThrottledValue : public QObject
{
    Q_OBJECT
    // What the view is given; each write is a change.
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    // What the view shows.
    Q_PROPERTY(QVariant shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)

public:
    static constexpr qint64 kWindowMs = 1000;

    explicit ThrottledValue(QObject *parent = nullptr);
    ~ThrottledValue() override;

    QVariant value() const { return m_value; }
    void setValue(const QVariant &value);
    QVariant shown() const { return m_shown; }
    bool mounted() const { return m_mounted; }
    void setMounted(bool mounted);

signals:
    void valueChanged();
    void shownChanged();
    void mountedChanged();

private:
    void show(const QVariant &value);
    void openWindow();
    void windowEnded();

    QVariant m_value;
    QVariant m_shown;
    bool m_initialised = false;
    bool m_mounted = true;
    bool m_hasPending = false;
    QVariant m_pending;
    std::unique_ptr<Timer> m_window;
};

} // namespace bw
