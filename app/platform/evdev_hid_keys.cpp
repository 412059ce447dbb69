#include "platform/evdev_hid_keys.h"

#include <array>
#include <utility>

namespace bw {
namespace {

constexpr qint64 kb(int id) { return 0x70000 | id; }

// evdev code -> HID usage, from the two standards' key lists.
constexpr std::array<std::pair<int, qint64>, 118> kKeys{{
    {1, kb(0x29)},   // Escape
    {2, kb(0x1E)},   {3, kb(0x1F)},   {4, kb(0x20)},  {5, kb(0x21)},  {6, kb(0x22)},
    {7, kb(0x23)},   {8, kb(0x24)},   {9, kb(0x25)},  {10, kb(0x26)}, {11, kb(0x27)}, // 1..9, 0
    {12, kb(0x2D)},  {13, kb(0x2E)},  {14, kb(0x2A)}, {15, kb(0x2B)}, // - = Backspace Tab
    {16, kb(0x14)},  {17, kb(0x1A)},  {18, kb(0x08)}, {19, kb(0x15)}, {20, kb(0x17)}, // Q W E R T
    {21, kb(0x1C)},  {22, kb(0x18)},  {23, kb(0x0C)}, {24, kb(0x12)}, {25, kb(0x13)}, // Y U I O P
    {26, kb(0x2F)},  {27, kb(0x30)},  {28, kb(0x28)}, {29, kb(0xE0)}, // [ ] Enter LeftCtrl
    {30, kb(0x04)},  {31, kb(0x16)},  {32, kb(0x07)}, {33, kb(0x09)}, {34, kb(0x0A)}, // A S D F G
    {35, kb(0x0B)},  {36, kb(0x0D)},  {37, kb(0x0E)}, {38, kb(0x0F)}, // H J K L
    {39, kb(0x33)},  {40, kb(0x34)},  {41, kb(0x35)}, {42, kb(0xE1)}, {43, kb(0x31)}, // ; ' ` LeftShift backslash
    {44, kb(0x1D)},  {45, kb(0x1B)},  {46, kb(0x06)}, {47, kb(0x19)}, {48, kb(0x05)}, // Z X C V B
    {49, kb(0x11)},  {50, kb(0x10)},  {51, kb(0x36)}, {52, kb(0x37)}, {53, kb(0x38)}, // N M , . /
    {54, kb(0xE5)},  {55, kb(0x55)},  {56, kb(0xE2)}, {57, kb(0x2C)}, {58, kb(0x39)}, // RightShift KP* LeftAlt Space CapsLock
    {59, kb(0x3A)},  {60, kb(0x3B)},  {61, kb(0x3C)}, {62, kb(0x3D)}, {63, kb(0x3E)}, // F1..F5
    {64, kb(0x3F)},  {65, kb(0x40)},  {66, kb(0x41)}, {67, kb(0x42)}, {68, kb(0x43)}, // F6..F10
    {69, kb(0x53)},  {70, kb(0x47)}, // NumLock ScrollLock
    {71, kb(0x5F)},  {72, kb(0x60)},  {73, kb(0x61)}, {74, kb(0x56)}, // KP7 KP8 KP9 KP-
    {75, kb(0x5C)},  {76, kb(0x5D)},  {77, kb(0x5E)}, {78, kb(0x57)}, // KP4 KP5 KP6 KP+
    {79, kb(0x59)},  {80, kb(0x5A)},  {81, kb(0x5B)}, {82, kb(0x62)}, {83, kb(0x63)}, // KP1 KP2 KP3 KP0 KP.
    {86, kb(0x64)},  {87, kb(0x44)},  {88, kb(0x45)}, // Non-US backslash, F11, F12
    {96, kb(0x58)},  {97, kb(0xE4)},  {98, kb(0x54)}, {99, kb(0x46)}, {100, kb(0xE6)}, // KPEnter RightCtrl KP/ SysRq RightAlt
    {102, kb(0x4A)}, {103, kb(0x52)}, {104, kb(0x4B)}, {105, kb(0x50)}, {106, kb(0x4F)}, // Home Up PageUp Left Right
    {107, kb(0x4D)}, {108, kb(0x51)}, {109, kb(0x4E)}, {110, kb(0x49)}, {111, kb(0x4C)}, // End Down PageDown Insert Delete
    {119, kb(0x48)}, {125, kb(0xE3)}, {126, kb(0xE7)}, {127, kb(0x65)}, // Pause LeftMeta RightMeta Compose
    {183, kb(0x68)}, {184, kb(0x69)}, {185, kb(0x6A)}, {186, kb(0x6B)}, // F13..F16
    {187, kb(0x6C)}, {188, kb(0x6D)}, {189, kb(0x6E)}, {190, kb(0x6F)}, // F17..F20
    {191, kb(0x70)}, {192, kb(0x71)}, {193, kb(0x72)}, {194, kb(0x73)}, // F21..F24
    {464, kFnKeyUsage}, // Fn
}};

constexpr quint32 kXkbOffset = 8;

} // namespace

std::optional<qint64> hidUsageForEvdev(int evdevCode)
{
    for (const auto &[evdev, usage] : kKeys)
        if (evdev == evdevCode)
            return usage;
    return std::nullopt;
}

std::optional<int> evdevForHidUsage(qint64 usage)
{
    for (const auto &[evdev, hid] : kKeys)
        if (hid == usage)
            return evdev;
    return std::nullopt;
}

std::optional<qint64> hidUsageForXkbKeycode(quint32 keycode)
{
    if (keycode <= kXkbOffset)
        return std::nullopt;
    return hidUsageForEvdev(int(keycode - kXkbOffset));
}

std::optional<quint32> xkbKeycodeForHidUsage(qint64 usage)
{
    const auto evdev = evdevForHidUsage(usage);
    if (!evdev)
        return std::nullopt;
    return quint32(*evdev) + kXkbOffset;
}

} // namespace bw
