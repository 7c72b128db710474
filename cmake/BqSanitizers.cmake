# The sanitizer build: AddressSanitizer and UndefinedBehaviorSanitizer over our own code and the
# JUCE modules that outside data passes through on its way to it. The faults the tests hunt often
# sit inside JUCE (a juce::String read past the end of a buffer, a JSON number that overflows, the
# VST3 wrapper's state handling), and ASan sees only the memory accesses of instrumented code; the
# plug-in module is instrumented, and so is the JUCE the tests link. The drawing, window and
# audio-file modules, which no test input reaches, are compiled plain, and so is the test host's
# own copy of JUCE, which only carries the tests' calls to the module (see bq_leave_juce_plain):
# instrumented, they would cost more build time than all the rest. juceaide, which runs at build
# time only, is left plain too: JUCE configures it as a project of its own.
#
# Every finding is fatal, so it fails the test that ran into it. GCC leaves float-to-int
# overflow out of "undefined", so it is named on its own. Floating-point division by zero stays
# out, as IEEE arithmetic defines it.
#
# This is a configuration of its own (scripts/test.sh builds it in build-sanitize after the
# Release build); it does not touch the Release build.

option(BQ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Compiles the given JUCE modules (ALL: every one) without the sanitizers and unoptimised, in the
# folders where the given targets compile JUCE. Called once all targets exist.
#   bq_leave_juce_plain(TARGETS <target>... MODULES <module>... | ALL)
function(bq_leave_juce_plain)
    if(NOT BQ_SANITIZE)
        return()
    endif()

    cmake_parse_arguments(P "" "" "TARGETS;MODULES" ${ARGN})
    set(targets)
    foreach(target IN LISTS P_TARGETS)
        if(TARGET ${target})
            list(APPEND targets ${target})
        endif()
    endforeach()

    if(NOT targets)
        return()
    endif()

    if(P_MODULES STREQUAL "ALL")
        file(GLOB P_MODULES LIST_DIRECTORIES true RELATIVE "${BQ_JUCE_DIR}/modules" "${BQ_JUCE_DIR}/modules/juce_*")
    endif()

    set(sources)
    foreach(module IN LISTS P_MODULES)
        file(GLOB module_sources "${BQ_JUCE_DIR}/modules/${module}/${module}*.c" "${BQ_JUCE_DIR}/modules/${module}/${module}*.cpp")
        list(APPEND sources ${module_sources})
    endforeach()

    set_source_files_properties(${sources} TARGET_DIRECTORY ${targets}
                                PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all;-O0;-g0")
endfunction()

if(NOT BQ_SANITIZE)
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "BQ_SANITIZE needs GCC or Clang")
endif()

# Release adds JUCE's -O3 after every option set here; RelWithDebInfo keeps NDEBUG, as the
# product has it, and lets -O1 below win. -O1 and line tables only (-g1, enough for file:line in
# every report) keep the compile time of the instrumented JUCE in bounds.
if(NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    message(FATAL_ERROR "BQ_SANITIZE builds with CMAKE_BUILD_TYPE=RelWithDebInfo, not '${CMAKE_BUILD_TYPE}' "
                        "(scripts/dev-build.sh build-sanitize configures it so)")
endif()

set(BQ_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-DNDEBUG")
add_compile_options(${BQ_SANITIZER_FLAGS} -fno-omit-frame-pointer -O1 -g1)
add_link_options(${BQ_SANITIZER_FLAGS})

# Sanitizer settings for every test run from this build tree, set in ctest's own environment
# before it starts any test. A caller's own settings come after ours, and so win. Besides the
# defaults, ASan looks for leaks, use of a returned function's stack and static initialisers that
# read what another file has not initialised yet.
set(bq_asan_options "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1")
set(bq_ubsan_options "print_stacktrace=1:halt_on_error=1")
set(bq_environment_script "${CMAKE_BINARY_DIR}/sanitizer-environment.cmake")
file(WRITE "${bq_environment_script}"
    "set(ENV{ASAN_OPTIONS} \"${bq_asan_options}:\$ENV{ASAN_OPTIONS}\")\n"
    "set(ENV{UBSAN_OPTIONS} \"${bq_ubsan_options}:\$ENV{UBSAN_OPTIONS}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${bq_environment_script}")
