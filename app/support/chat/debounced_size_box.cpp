/*
 * Turns a stream of offered sizes into few settled ones, restarting one timer with each real
 * change.
 */
#include "support/chat/debounced_size_box.h"

#include <QPointer>

#include <cmath>

namespace bw {

bool DebouncedSize::differs(const QSizeF &a, const QSizeF &b)
{
    return std::abs(a.width() - b.width()) >= 0.5 || std::abs(a.height() - b.height()) >= 0.5;
}

void DebouncedSize::offer(const QSizeF &size)
{
    if (size == m_offered && m_hasSize)
        return;
    m_offered = size;
    emit offeredChanged();
    if (!m_hasSize) {
        m_hasSize = true;
        m_settled = size;
        emit settledChanged();
        return;
    }
    if (!differs(size, m_settled)) {
        // Too small to lay out anew; a pending resize is no longer needed.
        m_timer.reset();
        m_settled = size;
        return;
    }
    QPointer<DebouncedSize> self(this);
    // Each offer that gets here replaces the running timer. With 800x600 settled, offers of 810,
    // 820 and 830 wide 100 ms apart give one settledChanged, at 830, 280 ms after the last.
    m_timer = clock().singleShot(kDebouncedSizeMs, [self] {
        if (!self || !differs(self->m_offered, self->m_settled))
            return;
        self->m_settled = self->m_offered;
        emit self->settledChanged();
    });
}

} // namespace bw
