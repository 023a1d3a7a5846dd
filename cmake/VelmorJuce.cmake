# JUCE is compiled exactly once, into the static library velmor_juce, which
# every other target links. JUCE's own per-target module compile would build
# the modules again for each executable.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian strips JUCE's bundled codecs and image libraries: use the system ones.
pkg_check_modules(VELMOR_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
pkg_check_modules(VELMOR_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(VELMOR_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(VELMOR_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# The web view's GTK and WebKit are loaded at run time by JUCE; only their
# headers are needed to compile.
pkg_check_modules(VELMOR_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.0 gtk+-x11-3.0)

add_library(velmor_juce STATIC)

target_link_libraries(velmor_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_cryptography
    PUBLIC
        PkgConfig::VELMOR_CODECS
        PkgConfig::VELMOR_CURL
        PkgConfig::VELMOR_ALSA
        PkgConfig::VELMOR_FREETYPE
        ${CMAKE_DL_LIBS}
        rt
        pthread)

target_include_directories(velmor_juce PRIVATE
    $<TARGET_PROPERTY:PkgConfig::VELMOR_WEBKIT,INTERFACE_INCLUDE_DIRECTORIES>)

# JUCE's VST2 host builds on Debian's fst headers (fst-dev), through a small
# header of ours that gives two of fst's records their full VST 2.4 size.
target_include_directories(velmor_juce BEFORE PRIVATE "${CMAKE_CURRENT_LIST_DIR}/vst2-compat")

# The one place where JUCE is configured. Every target that links velmor_juce
# sees the same settings, so headers and the compiled modules always agree.
target_compile_definitions(velmor_juce PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_DARK_SPLASH_SCREEN=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=1
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_USE_CAMERA=0
    JUCE_USE_CDREADER=0
    JUCE_USE_CDBURNER=0)

# Re-export what the modules' interface targets give the compiled library, so
# that code including the module headers builds the same way without
# recompiling the modules themselves.
target_include_directories(velmor_juce INTERFACE
    $<TARGET_PROPERTY:velmor_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(velmor_juce INTERFACE
    $<TARGET_PROPERTY:velmor_juce,COMPILE_DEFINITIONS>)

# JUCE's own sources are not ours to warn about.
target_compile_options(velmor_juce PRIVATE -w)
set_target_properties(velmor_juce PROPERTIES UNITY_BUILD OFF)

# The CLAP plugin interface. Debian's dpf-source carries a subset of the CLAP
# headers; what it lacks is declared in src/plugins/core.
set(VELMOR_CLAP_INCLUDE_DIR "/usr/share/dpf/distrho/src" CACHE PATH "Folder holding clap/*.h")
if(NOT EXISTS "${VELMOR_CLAP_INCLUDE_DIR}/clap/events.h")
    message(FATAL_ERROR "The CLAP headers are missing: install dpf-source")
endif()
add_library(velmor_clap INTERFACE)
target_include_directories(velmor_clap SYSTEM INTERFACE "${VELMOR_CLAP_INCLUDE_DIR}")
