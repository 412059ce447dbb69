/*
 * Walks up the QObject parents from the context to find a page navigator, falls back to the one in
 * the global state, and invokes its push by name.
 */
#include "models/state/named_page_push.h"

#include "models/state/global_state.h"

#include <QMetaObject>

namespace bw {

namespace {

constexpr const char *kPushNamedPage = "pushNamedPage(QVariant,QVariant)";

QObject *pageNavigator(QObject *context)
{
    for (QObject *o = context; o != nullptr; o = o->parent())
        if (o->metaObject()->indexOfMethod(kPushNamedPage) >= 0)
            return o;
    return globalState().navigator();
}

} // namespace

std::optional<QObject *> pushNamedPageFrom(QObject *context, const QString &page, const QVariant &properties)
{
    QObject *navigator = pageNavigator(context);
    QVariant pushed;
    // The fallback navigator has not been tested for the method yet, so it is checked here. A
    // successful push without an object result returns a present null.
    if (navigator == nullptr || navigator->metaObject()->indexOfMethod(kPushNamedPage) < 0 ||
        !QMetaObject::invokeMethod(navigator, "pushNamedPage", Q_RETURN_ARG(QVariant, pushed), Q_ARG(QVariant, page),
                                   Q_ARG(QVariant, properties)))
        return std::nullopt;
    return pushed.value<QObject *>();
}

} // namespace bw
