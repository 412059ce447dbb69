#pragma once

// The refresh control of the account area. A refresh the account refresh
// turns down (its cool-down, its back-off) says why in a snack bar; a
// successful one shows nothing, since the refreshed figures speak for it.

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace bw {

inline constexpr int kAccountRefreshSnackMs = 4000;

class AccountRefreshButtonSurface
{
public:
    virtual ~AccountRefreshButtonSurface() = default;
    virtual bool isMounted() const = 0;
    // Replaces any snack bar showing.
    virtual void showSnackBar(const QString &text, int durationMs) = 0;
};

// The surface must outlive the run. A failing refresh is passed on.
QCoro::Task<> refreshAccountFromButton(AccountRefreshButtonSurface &control);

// The control as QML reaches it: refresh() runs one refresh and asks for the
// snack bar through snackBarRequested while the control is mounted.
class AccountRefreshControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)

public:
    explicit AccountRefreshControl(QObject *parent = nullptr);
    ~AccountRefreshControl() override;

    Q_INVOKABLE void refresh();
    bool mounted() const;
    void setMounted(bool mounted);

    struct Surface;

signals:
    void mountedChanged();
    void snackBarRequested(const QString &text, int durationMs);

private:
    std::shared_ptr<Surface> m_surface;
};

} // namespace bw
