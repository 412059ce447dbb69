#pragma once

// The system clipboard for text. The clipboard is a GUI facility, so the
// screens install the real one; without it nothing can be copied.

#include "platform/expected.h"
#include "platform/replaceable.h"

#include <QString>

#include <optional>

namespace bw {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // True when the clipboard took the text.
    virtual bool setText(const QString &text) = 0;
    // The clipboard's plain text: none when it holds none, an error's text
    // when it cannot be read. Without a real clipboard it holds none.
    virtual Expected<std::optional<QString>, QString> readText() { return std::optional<QString>(); }
};

inline Replaceable<Clipboard *> &installedClipboard() { return processWideSlot<Clipboard *>(); }
Clipboard &clipboard();

} // namespace bw
