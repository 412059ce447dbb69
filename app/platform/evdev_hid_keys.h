#pragma once

// Physical keys as Linux reports them (evdev codes) and as the hot keys
// store them (USB HID usages: page in the upper 16 bits, usage ID in the
// lower). One table serves both ways, so what the recorder stores is exactly
// what the system-wide registration grabs.

#include <QtGlobal>

#include <optional>

namespace bw {

// The Fn key has no Keyboard-page usage; it is stored as usage 0x12 of page 0.
inline constexpr qint64 kFnKeyUsage = 0x12;

std::optional<qint64> hidUsageForEvdev(int evdevCode);
std::optional<int> evdevForHidUsage(qint64 usage);

// X11 and Wayland key codes are the evdev code plus 8; none for a code that
// names no key of the table (0 is what synthetic events without one carry).
std::optional<qint64> hidUsageForXkbKeycode(quint32 keycode);
std::optional<quint32> xkbKeycodeForHidUsage(qint64 usage);

} // namespace bw
