# How the project's own libraries see JUCE.
#
# JUCE modules are compiled from source into whatever links them. The plug-in target compiles
# them itself (with the plug-in client); test and benchmark programs link bq_juce_runtime,
# which compiles them once for all of them. The project's own libraries (engine, presets,
# processor and editor) only need JUCE's headers and configuration, from bq_juce_headers,
# so that each final binary holds exactly one copy of JUCE.

set(BQ_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_dsp
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra)

# Module configuration shared by every binary, so that all of them see the same JUCE classes.
add_library(bq_juce_config INTERFACE)
target_compile_definitions(bq_juce_config INTERFACE
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
if(WIN32)
    # The editor's WebView2 runtime is linked statically into the module on Windows.
    target_compile_definitions(bq_juce_config INTERFACE JUCE_USE_WIN_WEBVIEW2_WITH_STATIC_LINKING=1)
endif()

add_library(bq_juce_runtime STATIC)
target_link_libraries(bq_juce_runtime
    PRIVATE
        ${BQ_JUCE_MODULES}
    PUBLIC
        bq_juce_config
        juce::juce_recommended_config_flags)
# Re-export what the modules give their users, minus their sources.
target_include_directories(bq_juce_runtime SYSTEM INTERFACE
    $<TARGET_PROPERTY:bq_juce_runtime,INCLUDE_DIRECTORIES>)
target_compile_definitions(bq_juce_runtime INTERFACE
    $<TARGET_PROPERTY:bq_juce_runtime,COMPILE_DEFINITIONS>
    JUCE_STANDALONE_APPLICATION=1)
target_compile_definitions(bq_juce_runtime PRIVATE JUCE_STANDALONE_APPLICATION=1)
set_target_properties(bq_juce_runtime PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(UNIX AND NOT APPLE)
    # The Linux web browser runs WebKitGTK in a child process started from this same program.
    juce_link_with_embedded_linux_subprocess(bq_juce_runtime)
endif()

# The headers carry no application-kind settings: the same objects go into the plug-in and into
# the test programs.
add_library(bq_juce_headers INTERFACE)
target_include_directories(bq_juce_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:bq_juce_runtime,INCLUDE_DIRECTORIES>)
target_compile_definitions(bq_juce_headers INTERFACE
    $<FILTER:$<TARGET_PROPERTY:bq_juce_runtime,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION|^JUCE_USE_EXTERNAL_TEMPORARY_SUBPROCESS>)
target_link_libraries(bq_juce_headers INTERFACE bq_juce_config)

if(UNIX AND NOT APPLE)
    target_link_libraries(bq_juce_runtime PRIVATE
        juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
