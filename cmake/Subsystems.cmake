# The subsystem folders, in layer order: a folder may include from the folders
# before it, never from those after it. app/ and tests/ both walk this list;
# app/CMakeLists.txt holds every folder to it with a build step.
set(BW_SUBSYSTEMS
    platform models l10n controls storage rules core config system_proxy controller api
    shell account failover pages shop update stats diagnostics settings support)
