# Helpers that give every source group the same shape: a static library whose
# sources are the .cpp files of its directories, a test executable under
# tests/ mirroring it, and a benchmark executable under bench/.

# velmor_glob_sources(OUT BASE dir...): the .cpp files of each directory
# under BASE (src, tests or bench); a directory written "dir/**" brings its
# whole tree, any other only its own files.
function(velmor_glob_sources out base)
    set(sources "")
    foreach(dir IN LISTS ARGN)
        if(dir MATCHES "^(.*)/\\*\\*$")
            file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS
                "${PROJECT_SOURCE_DIR}/${base}/${CMAKE_MATCH_1}/*.cpp")
        else()
            file(GLOB dir_sources CONFIGURE_DEPENDS
                "${PROJECT_SOURCE_DIR}/${base}/${dir}/*.cpp")
        endif()
        list(APPEND sources ${dir_sources})
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# velmor_add_library(NAME DIRS dir... [DEPS target...])
# DIRS are relative to src/; each directory's *.cpp (not recursive) is compiled.
function(velmor_add_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    velmor_glob_sources(sources src ${ARG_DIRS})
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} PUBLIC velmor_juce ${ARG_DEPS} PRIVATE velmor_flags)
    else()
        # A group whose first code hasn't landed yet: headers only.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} INTERFACE velmor_juce ${ARG_DEPS})
    endif()
endfunction()

# velmor_add_tests(NAME DIRS dir... DEPS target... [ALONE filter])
# DIRS are relative to tests/. Every test is registered with CTest on its own.
# The tests the GoogleTest filter ALONE names run with no other test beside
# them: they change something the whole machine shares.
function(velmor_add_tests name)
    cmake_parse_arguments(ARG "" "ALONE" "DIRS;DEPS" ${ARGN})
    velmor_glob_sources(sources tests ${ARG_DIRS})
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/bench")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmor_test_support velmor_flags)
    set(filter "*")
    if(ARG_ALONE)
        set(filter "-${ARG_ALONE}")
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            TEST_FILTER "${ARG_ALONE}"
            TEST_LIST ${name}_ALONE
            PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "${filter}"
        PROPERTIES TIMEOUT 600)
endfunction()

# velmor_add_bench(NAME DIRS dir... DEPS target...)
# DIRS are relative to bench/.
function(velmor_add_bench name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    velmor_glob_sources(sources bench ${ARG_DIRS})
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    # Benchmarks reuse the tests' small fixtures (test plugins and the like).
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/bench")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main velmor_flags)
    add_dependencies(velmor_benchmarks ${name})
endfunction()
