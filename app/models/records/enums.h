#pragma once

// Every enumeration of the system, grouped by the subsystem that uses it most.
// Include a single group where that is all a file needs.

#include "models/records/enums_account.h"
#include "models/records/enums_apply.h"
#include "models/records/enums_core_link.h"
#include "models/records/enums_core_process.h"
#include "models/records/enums_diagnostics.h"
#include "models/records/enums_failover.h"
#include "models/records/enums_pages.h"
#include "models/records/enums_settings.h"
#include "models/records/enums_shell.h"
#include "models/records/enums_shop.h"
#include "models/records/enums_stats.h"
#include "models/records/enums_storage.h"
#include "models/records/enums_support.h"
#include "models/records/enums_system_proxy.h"
#include "models/records/enums_update.h"
