#pragma once

// The configuration a profile would run with now, for previews: its own setup
// state over the user's current core settings, assembled as an apply would.

#include "platform/json.h"
#include "rules/overrides/override_page_model.h"

#include <qcoro/qcorotask.h>

namespace bw {

class AppController;
class ProviderContainer;

// Throws when the setup state cannot be read in time or the assembly fails.
QCoro::Task<Json> profileConfigFor(AppController &controller, ProviderContainer &container, qint64 profileId);

class ControllerProfileConfigSource final : public ProfileConfigSource
{
public:
    ControllerProfileConfigSource(AppController &controller, ProviderContainer &container)
        : m_controller(controller), m_container(container)
    {
    }
    QCoro::Task<Json> profileConfig(qint64 profileId) override;

private:
    AppController &m_controller;
    ProviderContainer &m_container;
};

} // namespace bw
