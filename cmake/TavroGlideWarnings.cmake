# Warnings for the project's own sources only: JUCE's module sources are compiled into the same
# targets and are left with JUCE's own flags.
function(tavro_glide_warnings)
    set_source_files_properties(${ARGN} PROPERTIES
        COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wnon-virtual-dtor;-Wno-missing-field-initializers")
endfunction()

# Gives an executable the JUCE headers and configuration of the shared-code library without
# compiling JUCE's module sources a second time.
function(tavro_glide_use_shared_code target)
    target_link_libraries(${target} PRIVATE TavroGlide)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:TavroGlide,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:TavroGlide,COMPILE_DEFINITIONS>)
endfunction()
