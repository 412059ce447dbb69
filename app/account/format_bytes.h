#pragma once

// Byte counts are formatted one layer down, so the pages can show them too.
#include "models/values/format_bytes.h"
