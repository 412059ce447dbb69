#include "settings/language_setting.h"

#include "l10n/locale_name.h"
#include "models/state/settings_providers.h"

namespace bw {
namespace {

// Until start-up reads locales through its own parser, the language setting's
// reader stands in for it; it splits the same way.
LocaleId parseLocale(const QString &text)
{
    return localeFromSetting(text);
}

} // namespace

LanguageSetting::LanguageSetting(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    const auto onlyLocale = appSettingProvider.select([](const AppSettingProps &p) { return p.locale; });
    m_locale = container.read(onlyLocale);
    m_subscription = container.listen(onlyLocale, [this](const std::optional<QString> &, const std::optional<QString> &next) {
        m_locale = next;
        emit localeChanged();
    });
}

QVariant LanguageSetting::locale() const
{
    return m_locale ? QVariant(*m_locale) : QVariant::fromValue(nullptr);
}

QVariantList LanguageSetting::options() const
{
    QVariantList out{QVariant::fromValue(nullptr)};
    for (const QString &name : catalogueNames())
        out.append(name);
    return out;
}

QVariant LanguageSetting::currentOption() const
{
    if (!m_locale)
        return QVariant::fromValue(nullptr);
    const LocaleId stored = parseLocale(*m_locale);
    for (const QString &name : catalogueNames())
        if (parseLocale(name) == stored)
            return name;
    // A text that reads as no option marks none of them.
    return *m_locale;
}

void LanguageSetting::choose(const QVariant &option)
{
    const std::optional<QString> next =
        option.isNull() || !option.isValid() ? std::nullopt : std::optional<QString>(option.toString());
    m_container.update(appSettingProvider, [&](const AppSettingProps &props) {
        AppSettingProps copy = props;
        copy.locale = next;
        return copy;
    });
}

} // namespace bw
