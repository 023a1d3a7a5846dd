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

# VELMOR_SANITIZE builds the whole tree, JUCE's compiled library included,
# under sanitizers: "address,undefined" (make sanitize) or "thread" (make
# tsan). Each goes into a build folder of its own. Undefined behaviour is
# fatal in Velmor's code; inside JUCE it is reported and answered by the
# suppression files under tests/sanitizers.
set(VELMOR_SANITIZE "" CACHE STRING "Sanitizers for the whole build: address,undefined or thread; empty for none")
if(VELMOR_SANITIZE)
    add_compile_options(-fsanitize=${VELMOR_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VELMOR_SANITIZE})
    # Tests whose one call does much work give it a longer budget here.
    target_compile_definitions(velmor_flags INTERFACE VELMOR_SANITIZED=1)
    if(VELMOR_SANITIZE MATCHES "thread")
        target_compile_definitions(velmor_flags INTERFACE VELMOR_THREAD_SANITIZED=1)
    endif()
    if(VELMOR_SANITIZE MATCHES "undefined")
        target_compile_options(velmor_flags INTERFACE -fno-sanitize-recover=undefined)
    endif()
endif()
