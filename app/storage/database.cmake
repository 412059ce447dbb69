# The app database: the SQLite layer, schema, open guard, queries and writes.
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sqlite_connection.h
    ${CMAKE_CURRENT_LIST_DIR}/sqlite_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/database_rows.h
    ${CMAKE_CURRENT_LIST_DIR}/database_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/database_schema.h
    ${CMAKE_CURRENT_LIST_DIR}/database_schema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/database_guard.h
    ${CMAKE_CURRENT_LIST_DIR}/database_guard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app_database.h
    ${CMAKE_CURRENT_LIST_DIR}/app_database.cpp
)
target_sources(app_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/database_providers.h
    ${CMAKE_CURRENT_LIST_DIR}/database_providers.cpp
)
