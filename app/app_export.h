#pragma once

// App is built with hidden visibility; only what the host calls is exported.
#define APP_EXPORT __attribute__((visibility("default")))
