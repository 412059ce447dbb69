/*
 * Holds one complete ColorScheme and shows its fields to QML as read-only colours, computed from
 * the held scheme at each read. Every property shares one change signal, so replacing the scheme
 * updates all bindings together and no page sees a mix of two schemes. The scheme can be set
 * directly through setScheme(), or kept current by follow(), whose subscriptions call the private
 * refresh(). While a container is followed, its next change that yields a different scheme
 * replaces one set by hand.
 */
#pragma once

// The colour roles of the generated scheme for QML, as the singleton
// "AppColors" of the Brindlewave module: AppColors.primary,
// AppColors.onSurface and so on, following the theme's seed, variant and
// light or dark mode.

#include "models/records/color_scheme.h"
#include "platform/state/provider_container.h"

#include <QColor>
#include <QObject>

namespace bw {

// A new role needs a property line, a getter and a field in ColorScheme; once it names
// schemeChanged as its notifier, setScheme() needs no change, because the scheme is compared and
// assigned as a whole.
class AppColors final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY schemeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY schemeChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY schemeChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY schemeChanged)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY schemeChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY schemeChanged)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY schemeChanged)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY schemeChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY schemeChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY schemeChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY schemeChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY schemeChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY schemeChanged)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY schemeChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY schemeChanged)

public:
    // Starts with a light scheme made from the default seed, so the colours can be read before
    // follow() is called.
    explicit AppColors(QObject *parent = nullptr);

    // Taken from the scheme itself and not from the theme mode, so it agrees with the colours
    // shown even when the mode is "system".
    bool dark() const { return m_scheme.brightness == Brightness::dark; }
    // The roles are stored as ARGB numbers. fromRgba() keeps the alpha byte, while the QColor
    // constructor that takes a QRgb ignores it: 0x80112233 gives alpha 128 here and would give 255
    // there. The getters below convert in the same way.
    QColor primary() const { return QColor::fromRgba(m_scheme.primary); }
    QColor onPrimary() const { return QColor::fromRgba(m_scheme.onPrimary); }
    QColor primaryContainer() const { return QColor::fromRgba(m_scheme.primaryContainer); }
    QColor onPrimaryContainer() const { return QColor::fromRgba(m_scheme.onPrimaryContainer); }
    QColor secondary() const { return QColor::fromRgba(m_scheme.secondary); }
    QColor onSecondary() const { return QColor::fromRgba(m_scheme.onSecondary); }
    QColor secondaryContainer() const { return QColor::fromRgba(m_scheme.secondaryContainer); }
    QColor onSecondaryContainer() const { return QColor::fromRgba(m_scheme.onSecondaryContainer); }
    QColor tertiary() const { return QColor::fromRgba(m_scheme.tertiary); }
    QColor onTertiary() const { return QColor::fromRgba(m_scheme.onTertiary); }
    QColor tertiaryContainer() const { return QColor::fromRgba(m_scheme.tertiaryContainer); }
    QColor onTertiaryContainer() const { return QColor::fromRgba(m_scheme.onTertiaryContainer); }
    QColor error() const { return QColor::fromRgba(m_scheme.error); }
    QColor onError() const { return QColor::fromRgba(m_scheme.onError); }
    QColor errorContainer() const { return QColor::fromRgba(m_scheme.errorContainer); }
    QColor onErrorContainer() const { return QColor::fromRgba(m_scheme.onErrorContainer); }
    QColor background() const { return QColor::fromRgba(m_scheme.background); }
    QColor onBackground() const { return QColor::fromRgba(m_scheme.onBackground); }
    QColor surface() const { return QColor::fromRgba(m_scheme.surface); }
    QColor onSurface() const { return QColor::fromRgba(m_scheme.onSurface); }
    QColor surfaceVariant() const { return QColor::fromRgba(m_scheme.surfaceVariant); }
    QColor onSurfaceVariant() const { return QColor::fromRgba(m_scheme.onSurfaceVariant); }
    QColor outline() const { return QColor::fromRgba(m_scheme.outline); }
    QColor outlineVariant() const { return QColor::fromRgba(m_scheme.outlineVariant); }
    QColor shadow() const { return QColor::fromRgba(m_scheme.shadow); }
    QColor scrim() const { return QColor::fromRgba(m_scheme.scrim); }
    QColor inverseSurface() const { return QColor::fromRgba(m_scheme.inverseSurface); }
    QColor onInverseSurface() const { return QColor::fromRgba(m_scheme.onInverseSurface); }
    QColor inversePrimary() const { return QColor::fromRgba(m_scheme.inversePrimary); }
    QColor surfaceTint() const { return QColor::fromRgba(m_scheme.surfaceTint); }

    // Does nothing when the scheme equals the held one; otherwise it stores the scheme first and
    // then signals, so handlers already read the new colours.
    void setScheme(const ColorScheme &scheme);
    // Refers to the member itself: after the next setScheme() the same reference shows the new
    // scheme, so copy it to compare old with new.
    const ColorScheme &scheme() const { return m_scheme; }
    // Follows the container's theme setting and the platform brightness until
    // the container goes or another one is followed.
    void follow(ProviderContainer &container);

signals:
    // Carries no value; receivers read the properties they need again.
    void schemeChanged();

private:
    // The callbacks registered by follow() capture this, so the object has to stay at one address.
    Q_DISABLE_COPY_MOVE(AppColors)
    void refresh();

    // The single source of all the properties above; after construction it is changed in
    // setScheme() alone.
    ColorScheme m_scheme;
    // Not owned. Null until follow() is called, and not reset when the container goes, so check
    // the subscriptions before using it.
    ProviderContainer *m_container = nullptr;
    // Emptied and filled again by each follow(). refresh() takes the first entry as the sign that
    // the container still lives, so the list must not be left empty while a container is followed.
    std::vector<Subscription> m_subscriptions;
};

// Light or dark, as the platform's window palette is now.
Brightness platformBrightness();
// Stores the platform's brightness in systemBrightnessProvider; the app calls
// it whenever the platform's appearance may have changed.
void updateBrightness(ProviderContainer &container);

// The one instance every QML engine sees.
AppColors &appColors();

// Registers the singleton "AppColors" under the URI "Brindlewave" 1.0, with
// the popups' motion and wheel passage. Call before the first QML document
// is loaded; later calls do nothing.
void registerThemeQmlTypes();

} // namespace bw
