# Warnings for the project's own code; JUCE's headers come in as system headers and its
# sources keep JUCE's own settings.
add_library(bq_warnings INTERFACE)
if(MSVC)
    target_compile_options(bq_warnings INTERFACE /W4)
else()
    target_compile_options(bq_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wcast-align -Wunused -Wno-missing-field-initializers)
endif()
