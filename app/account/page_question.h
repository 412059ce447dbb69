#pragma once

#include "platform/one_shot.h"

#include <optional>
#include <utility>

namespace bw {

// What a page's confirm-then-work flow shares with the page: the one question
// waiting for the user's answer, and whether the blocking overlay is up. The
// flows ask one question at a time; a page that goes away answers the open
// one itself, so nothing waits on a page that is gone.
template <typename Answer>
class PageQuestion
{
public:
    // The answer to wait for, asked after the page has been told to show it.
    OneShot<Answer> expect()
    {
        const OneShot<Answer> answered;
        m_pending = answered;
        return answered;
    }
    void answer(Answer given)
    {
        if (m_pending)
            std::exchange(m_pending, std::nullopt)->complete(given);
    }
    bool overlay() const { return m_overlay; }
    // Whether it changed.
    bool setOverlay(bool visible) { return std::exchange(m_overlay, visible) != visible; }

private:
    std::optional<OneShot<Answer>> m_pending;
    bool m_overlay = false;
};

} // namespace bw
