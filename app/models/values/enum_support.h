#pragma once

// Compile-time support for the system's enumerations.
//
// Every enumeration is an `enum class` whose members take the default values
// 0, 1, 2, ... and one BOOST_DESCRIBE_ENUM line listing the members in
// declaration order (checked below), so a member's index is its value and the
// describe list is the member table. Nothing is built at run time.
//
// - name:        memberName(e)         "fakeIp"
// - text form:   enumText(e)           "DnsMode.fakeIp"
// - all members: enumMembers<E>()      declaration order
// - stored/sent: wireName(e), fromWireName<E>(text); the member name unless
//                WireNames<E> is specialised with one text per member.
//
// A member whose name is a C++ keyword is declared with a trailing underscore
// (`delete_`); the underscore is not part of its name. Enumerations whose name
// begins with "_" belong to one module; they live in namespace bw::priv, and
// their name is printed with the leading underscore.

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace bw {

template <class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

namespace detail {

template <class T>
constexpr std::string_view prettyTypeName()
{
    // g++: "... [with T = bw::Traffic; std::string_view = ...]", clang: "... [T = bw::Traffic]"
    constexpr std::string_view p = __PRETTY_FUNCTION__;
    constexpr auto start = p.find("T = ") + 4;
    constexpr auto semi = p.find(';', start);
    constexpr auto end = semi != std::string_view::npos ? semi : p.rfind(']');
    return p.substr(start, end - start);
}

// The last name segment of a non-template type, and whether it sits in bw::priv.
constexpr std::string_view lastSegment(std::string_view full)
{
    const auto pos = full.rfind("::");
    return pos == std::string_view::npos ? full : full.substr(pos + 2);
}

constexpr bool inPrivateNamespace(std::string_view full)
{
    const auto pos = full.rfind("::");
    return pos != std::string_view::npos && full.substr(0, pos).ends_with("priv");
}

template <class T>
struct TypeNameStorage
{
    static constexpr std::string_view full = prettyTypeName<T>();
    static constexpr std::string_view last = lastSegment(full);
    static constexpr bool underscore = inPrivateNamespace(full);
    static constexpr std::size_t size = last.size() + (underscore ? 1 : 0);
    static constexpr std::array<char, size + 1> chars = [] {
        std::array<char, size + 1> a{};
        std::size_t i = 0;
        if (underscore)
            a[i++] = '_';
        for (char c : last)
            a[i++] = c;
        return a;
    }();
    static constexpr std::string_view value{chars.data(), size};
};

constexpr std::string_view stripKeywordUnderscore(std::string_view n)
{
    return n.size() > 1 && n.back() == '_' ? n.substr(0, n.size() - 1) : n;
}

template <class E, template <class...> class L, class... D>
constexpr std::array<E, sizeof...(D)> membersOf(L<D...>)
{
    return {D::value...};
}

template <class E, template <class...> class L, class... D>
constexpr std::array<std::string_view, sizeof...(D)> namesOf(L<D...>)
{
    return {stripKeywordUnderscore(D::name)...};
}

} // namespace detail

// The plain name of a type without namespaces ("Traffic", "DnsMode", "_Screen").
template <class T>
inline constexpr std::string_view typeName = detail::TypeNameStorage<T>::value;

template <DescribedEnum E>
struct EnumTable
{
    using List = boost::describe::describe_enumerators<E>;
    static constexpr auto members = detail::membersOf<E>(List{});
    static constexpr auto names = detail::namesOf<E>(List{});
    static constexpr std::size_t size = members.size();

    static constexpr bool inDeclarationOrder()
    {
        for (std::size_t i = 0; i < size; ++i)
            if (static_cast<std::size_t>(members[i]) != i)
                return false;
        return true;
    }
    static_assert(inDeclarationOrder(), "describe the members in declaration order, with default values");
};

template <DescribedEnum E>
constexpr std::size_t enumIndex(E e)
{
    return static_cast<std::size_t>(e);
}

template <DescribedEnum E>
constexpr std::size_t enumSize()
{
    return EnumTable<E>::size;
}

template <DescribedEnum E>
constexpr const auto &enumMembers()
{
    return EnumTable<E>::members;
}

template <DescribedEnum E>
constexpr std::string_view memberName(E e)
{
    return EnumTable<E>::names[enumIndex(e)];
}

// "Enum.member", the form used in log lines and record text forms.
template <DescribedEnum E>
QString enumText(E e)
{
    const auto type = typeName<E>;
    const auto name = memberName(e);
    QString s = QString::fromLatin1(type.data(), qsizetype(type.size()));
    s += QLatin1Char('.');
    s += QLatin1String(name.data(), qsizetype(name.size()));
    return s;
}

// Exact lookup by member name, letter case included.
template <DescribedEnum E>
constexpr std::optional<E> memberByName(std::string_view name)
{
    for (std::size_t i = 0; i < EnumTable<E>::size; ++i)
        if (EnumTable<E>::names[i] == name)
            return EnumTable<E>::members[i];
    return std::nullopt;
}

// Specialise with `static constexpr std::array<std::string_view, N> names`
// (one text per member, in member order) where the stored or sent form is not
// the member name.
template <class E>
struct WireNames
{
};

template <class E>
concept HasWireNames = requires { WireNames<E>::names; };

template <DescribedEnum E>
constexpr std::string_view wireName(E e)
{
    if constexpr (HasWireNames<E>) {
        static_assert(WireNames<E>::names.size() == EnumTable<E>::size, "one wire name per member");
        return WireNames<E>::names[enumIndex(e)];
    } else {
        return memberName(e);
    }
}

template <DescribedEnum E>
constexpr std::optional<E> fromWireName(std::string_view text)
{
    for (E e : EnumTable<E>::members)
        if (wireName(e) == text)
            return e;
    return std::nullopt;
}

template <DescribedEnum E>
constexpr std::optional<E> fromWireName(const char *text)
{
    return fromWireName<E>(std::string_view(text));
}

template <DescribedEnum E>
std::optional<E> fromWireName(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return fromWireName<E>(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// Enumerations serve as QHash keys and QSet elements.
template <DescribedEnum E>
constexpr size_t qHash(E e, size_t seed = 0) noexcept
{
    return seed ^ (enumIndex(e) * 0x9e3779b97f4a7c15ull);
}

inline QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace bw
