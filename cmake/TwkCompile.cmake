# Shared compile settings for every target of the project.
add_library(twk_options INTERFACE)
target_compile_options(twk_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
target_include_directories(twk_options INTERFACE ${CMAKE_SOURCE_DIR})

if(TWK_SANITIZE)
  target_compile_options(twk_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(twk_options INTERFACE -fsanitize=address,undefined)
endif()

# Libraries of the emulated machine must not see the desktop's headers.
# twk_machine_library(NAME SOURCES...) declares such a library.
function(twk_machine_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC twk_options)
  set_target_properties(${name} PROPERTIES TWK_MACHINE ON)
endfunction()
