# The outcome record of a subscription fetch.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/subscription_fetch_result.h
)
