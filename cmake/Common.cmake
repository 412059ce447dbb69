# Warnings and Qt safety defines every target of ours links.
add_library(bw_common INTERFACE)
target_compile_options(bw_common INTERFACE
    -Wall -Wextra -Wno-missing-field-initializers
    $<$<CONFIG:Debug>:-Werror>
)
target_compile_definitions(bw_common INTERFACE
    QT_NO_CAST_FROM_BYTEARRAY
    QT_STRICT_ITERATORS
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
)
# Undefined behaviour halts like an address error, so no report scrolls past
# in a passing test. clang 14's function check cannot compile some of our
# coroutine files ("Cannot represent a difference across sections"), so it
# stays off.
if(BW_WITH_ASAN OR BW_FUZZ)
    target_compile_options(bw_common INTERFACE
        -fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    target_link_options(bw_common INTERFACE -fsanitize=address,undefined)
endif()
if(BW_FUZZ)
    target_compile_options(bw_common INTERFACE -fsanitize=fuzzer-no-link)
    # Each sanitized fuzz target links the whole app statically, several GB
    # of memory a link: a few at a time, or a many-core machine runs out.
    set_property(GLOBAL APPEND PROPERTY JOB_POOLS fuzz_link=3)
    set(CMAKE_JOB_POOL_LINK fuzz_link)
endif()

# Smaller debug info keeps ccache and the link fast; enough for backtraces.
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1" CACHE STRING "" FORCE)
