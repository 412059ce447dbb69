#pragma once

// The observable value lives with the generic helpers, so lower layers can
// publish one too.
#include "platform/value_notifier.h"
