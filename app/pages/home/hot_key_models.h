#pragma once

// The hot-key page and its recorder dialog as QML reaches them. The dialog
// hands over its own key events with their native scan codes; the held keys
// are those it saw pressed and not released.

#include "models/records/hot_key_action.h"
#include "pages/home/hot_keys.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace bw {

class HotKeysModel final : public QObject
{
    Q_OBJECT
    // One entry per action, start, view, mode, proxy, tun:
    // {action: name, title, binding: formatHotKey text}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit HotKeysModel(ProviderContainer &container, QObject *parent = nullptr);

    QVariantList rows() const;
    // A recorder over the stored binding of the action at index; owned by owner.
    Q_INVOKABLE QObject *recorder(int index, QObject *owner) const;

signals:
    void changed();

private:
    ProviderContainer &m_container;
    Subscription m_watch;
};

class HotKeyRecorderModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    Q_PROPERTY(QStringList modifierLabels READ modifierLabels NOTIFY changed)
    Q_PROPERTY(QString keyLabel READ keyLabel NOTIFY changed)

public:
    HotKeyRecorderModel(ProviderContainer &container, HotKeyAction binding, QObject *parent = nullptr);

    QString title() const;
    bool hasKey() const { return m_recording.binding().key.has_value(); }
    QStringList modifierLabels() const;
    QString keyLabel() const;
    const HotKeyRecording &recording() const { return m_recording; }

    // A scan code that names no key is dropped.
    Q_INVOKABLE void keyPressed(quint32 nativeScanCode);
    Q_INVOKABLE void keyReleased(quint32 nativeScanCode);
    Q_INVOKABLE void focusLost();
    // 0 stored, 1 incomplete, 2 conflict; a refusal is told in the message dialog.
    Q_INVOKABLE int confirm();
    Q_INVOKABLE void remove();

signals:
    void changed();

private:
    ProviderContainer &m_container;
    HotKeyRecording m_recording;
};

} // namespace bw
