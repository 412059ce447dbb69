#pragma once

// The tools page's account entries as the page's QML reaches them: it calls
// signOut or quit, shows the dialog the host asks for and reports the answer,
// and covers the page while the host says the overlay is up.

#include <QObject>
#include <QString>

#include <memory>

namespace bw {

class ToolsAccountEntries : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY overlayVisibleChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit ToolsAccountEntries(QObject *parent = nullptr);
    ~ToolsAccountEntries() override;

    // A second tap while one entry runs is ignored.
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void quit();
    // The dialog's answer: true for the confirming button; a dismissal is false.
    Q_INVOKABLE void answer(bool confirmed);

    bool shown() const;
    void setShown(bool shown);
    bool overlayVisible() const;
    bool busy() const { return m_busy; }

    // The run's side; it outlives the host when the page goes mid-run.
    struct Surface;

signals:
    void shownChanged();
    void overlayVisibleChanged();
    void busyChanged();
    void confirmRequested(const QString &title, const QString &text, const QString &cancelLabel,
                          const QString &confirmLabel);

private:
    void start(bool signingOut);
    void finished();

    std::shared_ptr<Surface> m_surface;
    bool m_busy = false;
};

} // namespace bw
