# Compile flags for Velmor's own code live here and nowhere else.
add_library(velmor_flags INTERFACE)
target_compile_options(velmor_flags INTERFACE
    -Wall -Wextra
    -Wno-missing-field-initializers)
target_compile_definitions(velmor_flags INTERFACE
    $<$<CONFIG:Debug>:VELMOR_DEBUG=1>)

# RelWithDebInfo keeps assertions off (NDEBUG) and optimises at -O2 with -g.
# -g1 keeps line tables for stack traces while keeping objects and links small.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
