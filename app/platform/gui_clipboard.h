#pragma once

// The system clipboard through Qt's GUI clipboard (built into the screens).

#include "platform/clipboard.h"

namespace bw {

class GuiClipboard final : public Clipboard
{
public:
    bool setText(const QString &text) override;
    Expected<std::optional<QString>, QString> readText() override;
};

} // namespace bw
