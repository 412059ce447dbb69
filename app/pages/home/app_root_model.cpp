#include "pages/home/app_root_model.h"

#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "pages/home/root_scale.h"

namespace bw {

AppRootModel::AppRootModel(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container)
{
    m_textScale = effectiveTextScale(container);
    m_subscriptions.push_back(container.listen(themeSettingProvider, [this](const ThemeProps &, const ThemeProps &) {
        const double scale = effectiveTextScale(m_container);
        if (scale != m_textScale) {
            m_textScale = scale;
            emit textScaleChanged();
        }
        emit themeChanged();
    }));
}

double AppRootModel::rootBuilt(QObject *context)
{
    return buildRootTextMetrics(m_container, context);
}

void AppRootModel::reportViewSize(double width, double height)
{
    m_container.set(viewSizeProvider, ViewSize{width, height});
}

} // namespace bw
