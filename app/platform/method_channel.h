#pragma once

// The method channels between the host and the App library. Header-only on
// purpose: the host links none of App's code, so whatever both sides share has
// to live here, in plain inline code.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace bw {

// The channels the two sides open on the messenger.
inline constexpr const char *kLaunchAtStartupChannel = "launch_at_startup";
inline constexpr const char *kInstallLocationChannel = "macos_install_location";
inline constexpr const char *kCoreForensicsChannel = "macos_core_forensics";
inline constexpr const char *kWindowExtChannel = "window_ext";
// App links: App asks the host's channel for the links that came before it
// listened ("listen", answered with a list of texts) and says when it stops
// ("cancel"); later links reach App's channel as "link" with the text.
inline constexpr const char *kAppLinksChannel = "app_links";
inline constexpr const char *kAppLinkEventsChannel = "app_link_events";
inline constexpr const char *kAppLinkScheme = "brindlewave";
// Longer texts are not links of ours; the host refuses them.
inline constexpr qsizetype kAppLinkMaxLength = 8192;

// The one answer to a method call.
struct MethodReply
{
    enum class Kind
    {
        success,        // value holds the answer; an invalid QVariant is the empty success
        notImplemented, // the handler does not know the method
        error,
    };

    Kind kind = Kind::success;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodReply success(QVariant v = {}) { return MethodReply{Kind::success, std::move(v), {}, {}}; }
    static MethodReply notImplemented() { return MethodReply{Kind::notImplemented, {}, {}, {}}; }
    static MethodReply failure(QString code, QString message)
    {
        return MethodReply{Kind::error, {}, std::move(code), std::move(message)};
    }

    bool isSuccess() const { return kind == Kind::success; }
    bool isEmptySuccess() const { return kind == Kind::success && !value.isValid(); }
};

using MethodReplySink = std::function<void(MethodReply)>;

// A handler answers through `reply`, now or later, on the UI thread.
using MethodHandler = std::function<void(const QString &method, const QVariant &arguments, MethodReplySink reply)>;

// One in-process messenger carries calls both ways: App calls the host's
// channels, the host calls App's. The reply reaches `onReply` exactly once and
// on the UI thread: the handler's answer, not-implemented when the channel has
// no handler, or an error when the handler drops the call without answering.
class MethodMessenger
{
public:
    virtual ~MethodMessenger() = default;

    // Replaces the channel's handler; an empty handler removes it.
    virtual void setHandler(const QString &channel, MethodHandler handler) = 0;
    virtual void invoke(const QString &channel, const QString &method, const QVariant &arguments,
                        MethodReplySink onReply) = 0;
};

// How a handler reads its arguments: a map with text keys. A value of the wrong
// type counts as absent, and anything but a map (a list, a bare value) means no
// arguments at all.
namespace method_args {

inline std::optional<QVariantMap> asMap(const QVariant &arguments)
{
    switch (arguments.typeId()) {
    case QMetaType::QVariantMap:
        return arguments.toMap();
    case QMetaType::QVariantHash: {
        const QVariantHash hash = arguments.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    default:
        return std::nullopt;
    }
}

inline std::optional<QVariant> valueOf(const QVariant &arguments, const QString &key)
{
    const auto map = asMap(arguments);
    if (!map)
        return std::nullopt;
    const auto it = map->constFind(key);
    if (it == map->cend())
        return std::nullopt;
    return *it;
}

inline std::optional<bool> boolArg(const QVariant &arguments, const QString &key)
{
    const auto v = valueOf(arguments, key);
    if (!v || v->typeId() != QMetaType::Bool)
        return std::nullopt;
    return v->toBool();
}

inline std::optional<QString> stringArg(const QVariant &arguments, const QString &key)
{
    const auto v = valueOf(arguments, key);
    if (!v || v->typeId() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}

inline std::optional<qint64> intArg(const QVariant &arguments, const QString &key)
{
    const auto v = valueOf(arguments, key);
    if (!v)
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v->toLongLong();
    case QMetaType::ULongLong: {
        bool ok = false;
        const qulonglong u = v->toULongLong(&ok);
        if (!ok || u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    default:
        return std::nullopt;
    }
}

} // namespace method_args

} // namespace bw
