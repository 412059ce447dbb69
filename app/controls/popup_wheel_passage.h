#pragma once

// The wheel for a modal popup that stands over another modal popup (a dialog
// over a side sheet). Qt 6.4's overlay filters every wheel of the window and
// drops one turned over the upper popup while a lower one is modal too, so
// the upper popup's scrolling areas never see it. While active, the passage
// reads the window's wheels before the overlay does; one turned over `area`,
// with nothing drawn above it there and a modal popup beneath, it offers to
// the item under the pointer and then to each item around it up to `area`,
// until one takes it. A popup alone keeps the window's own delivery.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace bw {

class PopupWheelPassage : public QObject
{
    Q_OBJECT
    // The item inside the popup whose wheels are handed on: its scrolling box.
    Q_PROPERTY(QQuickItem *area READ area WRITE setArea NOTIFY areaChanged)
    // The popup shows; nothing is watched otherwise.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit PopupWheelPassage(QObject *parent = nullptr);
    ~PopupWheelPassage() override;
    Q_DISABLE_COPY_MOVE(PopupWheelPassage)

    QQuickItem *area() const { return m_area; }
    void setArea(QQuickItem *area);
    bool active() const { return m_active; }
    void setActive(bool active);

signals:
    void areaChanged();
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Watches the area's window while active; the filter goes in last, so it
    // runs before the overlay's.
    void follow();
    void watch(QQuickWindow *window);

    QPointer<QQuickItem> m_area;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowChange;
    bool m_active = false;
};

void registerPopupWheelPassageQmlType();

} // namespace bw
