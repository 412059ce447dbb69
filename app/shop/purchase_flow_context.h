#pragma once

// What a purchase flow needs of the page that started it: whether the page
// is still shown, its notices (the window's snack bar), its dialogs and the
// plan sync dialog. Every flow tests mounted() after each wait and stops
// quietly once the page is gone. The shop dialog is one named dialog for
// every question and result of the shop: an icon kind, a title, plain text
// and buttons; it answers the value of the pressed button.

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace bw {

inline constexpr qint64 kNoticeMs = 4000;

struct ShopDialogButton
{
    QString label;
    bool filled = false;
    QString value;
    bool operator==(const ShopDialogButton &) const = default;
};

struct ShopDialogContent
{
    // "success", "waiting", "warning", "error", "question" or "info".
    QString icon;
    QString title;
    QString text;
    QList<ShopDialogButton> buttons;
    // A tap outside closes the dialog and answers the empty value.
    bool barrierDismissible = true;
    bool operator==(const ShopDialogContent &) const = default;
};

class ShopFlowContext
{
public:
    virtual ~ShopFlowContext() = default;
    virtual bool mounted() const = 0;
    virtual void showNotice(const QString &text, qint64 durationMs = kNoticeMs) = 0;
    virtual void hideNotice() = 0;
    // The pressed button's value; empty when dismissed or when the page went away.
    virtual QCoro::Task<QString> showDialog(ShopDialogContent content) = 0;
    // Shown until closePlanSyncDialog; neither the barrier nor back closes it.
    virtual void showPlanSyncDialog(qint64 startMonotonicMs, qint64 budgetMs) = 0;
    virtual void closePlanSyncDialog() = 0;
};

using ShopFlowContextPtr = std::shared_ptr<ShopFlowContext>;

} // namespace bw
