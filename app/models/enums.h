#pragma once

// Every enumeration of the system, grouped by the subsystem that uses it most.
// Include a single group where that is all a file needs.

#include "models/enums_account.h"
#include "models/enums_apply.h"
#include "models/enums_core_link.h"
#include "models/enums_core_process.h"
#include "models/enums_diagnostics.h"
#include "models/enums_failover.h"
#include "models/enums_pages.h"
#include "models/enums_settings.h"
#include "models/enums_shell.h"
#include "models/enums_shop.h"
#include "models/enums_stats.h"
#include "models/enums_storage.h"
#include "models/enums_support.h"
#include "models/enums_system_proxy.h"
#include "models/enums_update.h"
