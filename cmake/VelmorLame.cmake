# LAME (Debian's libmp3lame0) is not linked: the program loads it at run time
# from "libmp3lame.so.0" beside its executable. velmor_place_lame(target) copies
# it there after the target is built.
find_file(VELMOR_LAME_LIBRARY libmp3lame.so.0
    PATHS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}" /usr/lib/x86_64-linux-gnu /usr/lib
    NO_DEFAULT_PATH)
if(NOT VELMOR_LAME_LIBRARY)
    message(FATAL_ERROR "LAME (libmp3lame.so.0) is missing: scripts/setup installs libmp3lame0")
endif()
file(REAL_PATH "${VELMOR_LAME_LIBRARY}" VELMOR_LAME_FILE)

function(velmor_place_lame target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${VELMOR_LAME_FILE}"
                "$<TARGET_FILE_DIR:${target}>/libmp3lame.so.0"
        VERBATIM)
endfunction()
