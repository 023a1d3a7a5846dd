# The Wasmtime C API for the WCLAP bridge: built from the small crate in
# third_party/wasmtime by scripts/build-wasmtime into a per-user cache outside
# the clone (keyed by version and features), once; every later configure and
# a fresh clone reuse it. A cold cache is filled here, which takes minutes.

execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-wasmtime"
    OUTPUT_VARIABLE VELMOR_WASMTIME_DIR
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE velmor_wasmtime_result)
if(NOT velmor_wasmtime_result EQUAL 0 OR NOT EXISTS "${VELMOR_WASMTIME_DIR}/done")
    message(FATAL_ERROR "The Wasmtime C API couldn't be built (scripts/build-wasmtime)")
endif()
message(STATUS "Wasmtime C API: ${VELMOR_WASMTIME_DIR}")

add_library(velmor_wasmtime STATIC IMPORTED GLOBAL)
set_target_properties(velmor_wasmtime PROPERTIES
    IMPORTED_LOCATION "${VELMOR_WASMTIME_DIR}/lib/libwasmtime.a"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${VELMOR_WASMTIME_DIR}/include"
    INTERFACE_INCLUDE_DIRECTORIES "${VELMOR_WASMTIME_DIR}/include"
    INTERFACE_LINK_LIBRARIES "pthread;dl;m;rt;util")
# Only the parts of the library the program reaches are kept.
target_link_options(velmor_wasmtime INTERFACE "-Wl,--gc-sections")
