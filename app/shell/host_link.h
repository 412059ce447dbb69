#pragma once

// The host messenger's slot lives with the platform seams, so the rooms
// below the shell reach the host too.
#include "platform/host_messenger.h"
