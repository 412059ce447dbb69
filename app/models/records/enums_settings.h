#pragma once

// Settings persisted in the app configuration.

#include "models/values/enum_support.h"

#include <span>

namespace bw {

// Fixed order. Stored by member name in the access-control settings.
enum class AccessControlMode { acceptSelected, rejectSelected };
BOOST_DESCRIBE_ENUM(AccessControlMode, acceptSelected, rejectSelected)

// Fixed order. Stored by member name in the access-control settings.
enum class AccessSortType { none, name, time };
BOOST_DESCRIBE_ENUM(AccessSortType, none, name, time)

// Fixed order. Stored by member name in the proxies style.
enum class ProxiesSortType { none, delay, name };
BOOST_DESCRIBE_ENUM(ProxiesSortType, none, delay, name)

// Fixed order. Stored by member name in the proxies style.
enum class ProxiesType { tab, list };
BOOST_DESCRIBE_ENUM(ProxiesType, tab, list)

// Fixed order. Stored by member name in the proxies style.
enum class ProxiesLayout { loose, standard, tight };
BOOST_DESCRIBE_ENUM(ProxiesLayout, loose, standard, tight)

// Fixed order. Stored by member name in the proxies style.
enum class ProxyCardType { expand, shrink, min };
BOOST_DESCRIBE_ENUM(ProxyCardType, expand, shrink, min)

// Fixed order. Stored by member name in the proxies style.
enum class ProxiesIconStyle { none, standard, icon };
BOOST_DESCRIBE_ENUM(ProxiesIconStyle, none, standard, icon)

// Fixed order. Stored by member name as a hot-key binding's action.
enum class HotAction { start, view, mode, proxy, tun };
BOOST_DESCRIBE_ENUM(HotAction, start, view, mode, proxy, tun)

// Fixed order. Stored by member name in a hot-key binding's modifier set. Each member carries the list of
// keyboard keys that count as that modifier; the first key's label is what the binding shows.
enum class KeyboardModifier { alt, capsLock, control, fn, meta, shift };
BOOST_DESCRIBE_ENUM(KeyboardModifier, alt, capsLock, control, fn, meta, shift)

// A physical key: its USB HID usage (page in the upper 16 bits) and label.
struct ModifierKey
{
    quint32 usage;
    std::string_view label;
};

inline constexpr std::array<ModifierKey, 2> kModifierKeysAlt{{{0x700e2, "Alt Left"}, {0x700e6, "Alt Right"}}};
inline constexpr std::array<ModifierKey, 1> kModifierKeysCapsLock{{{0x70039, "Caps Lock"}}};
inline constexpr std::array<ModifierKey, 2> kModifierKeysControl{
    {{0x700e0, "Control Left"}, {0x700e4, "Control Right"}}};
inline constexpr std::array<ModifierKey, 1> kModifierKeysFn{{{0x00012, "Fn"}}};
inline constexpr std::array<ModifierKey, 2> kModifierKeysMeta{{{0x700e3, "Meta Left"}, {0x700e7, "Meta Right"}}};
inline constexpr std::array<ModifierKey, 2> kModifierKeysShift{{{0x700e1, "Shift Left"}, {0x700e5, "Shift Right"}}};

// The keys that count as each modifier; the first one's label is what a
// binding shows.
constexpr std::span<const ModifierKey> modifierKeys(KeyboardModifier m)
{
    switch (m) {
    case KeyboardModifier::alt: return kModifierKeysAlt;
    case KeyboardModifier::capsLock: return kModifierKeysCapsLock;
    case KeyboardModifier::control: return kModifierKeysControl;
    case KeyboardModifier::fn: return kModifierKeysFn;
    case KeyboardModifier::meta: return kModifierKeysMeta;
    case KeyboardModifier::shift: return kModifierKeysShift;
    }
    return {};
}

constexpr std::string_view modifierLabel(KeyboardModifier m)
{
    return modifierKeys(m).front().label;
}

// Fixed order. Stored by member name in the list of dashboard cards.
enum class DashboardWidget {
    networkSpeed, outboundModeV2, outboundMode, trafficUsage, networkDetection, tunButton, vpnButton,
    systemProxyButton, intranetIp, memoryInfo
};
BOOST_DESCRIBE_ENUM(DashboardWidget,
    networkSpeed, outboundModeV2, outboundMode, trafficUsage, networkDetection, tunButton, vpnButton,
    systemProxyButton, intranetIp, memoryInfo)

// Fixed order. Stored by member name in the network settings.
enum class RouteMode { bypassPrivate, config };
BOOST_DESCRIBE_ENUM(RouteMode, bypassPrivate, config)

// Fixed order. Stored by member name in the app settings.
enum class RestoreStrategy { compatible, override };
BOOST_DESCRIBE_ENUM(RestoreStrategy, compatible, override)

// Fixed order. Stored by member name in the theme settings.
enum class ThemeMode { system, light, dark };
BOOST_DESCRIBE_ENUM(ThemeMode, system, light, dark)

// Fixed order. Stored by member name in the theme settings: how the colour
// scheme is derived from the primary colour.
enum class SchemeVariant { tonalSpot, fidelity, monochrome, neutral, vibrant, expressive, content, rainbow, fruitSalad };
BOOST_DESCRIBE_ENUM(SchemeVariant, tonalSpot, fidelity, monochrome, neutral, vibrant, expressive, content, rainbow,
                    fruitSalad)

// Fixed order. Units for byte counts, each 1024 times the one before.
enum class TrafficUnit { B, KB, MB, GB, TB };
BOOST_DESCRIBE_ENUM(TrafficUnit, B, KB, MB, GB, TB)

struct ScaledBytes
{
    double value = 0;
    TrafficUnit unit = TrafficUnit::B;
};

// Divides by 1024 while the amount is at least 1024, one unit up each time,
// and stays in TB however large the amount is.
constexpr ScaledBytes scaleBytes(double bytes)
{
    ScaledBytes s{bytes, TrafficUnit::B};
    while (s.value >= 1024 && s.unit != TrafficUnit::TB) {
        s.value /= 1024;
        s.unit = TrafficUnit(enumIndex(s.unit) + 1);
    }
    return s;
}

} // namespace bw
