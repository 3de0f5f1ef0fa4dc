# Shared compile settings for every target of the project.
add_library(twk_options INTERFACE)
target_compile_options(twk_options INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers)
target_include_directories(twk_options INTERFACE ${CMAKE_SOURCE_DIR})

if(TWK_WERROR)
  target_compile_options(twk_options INTERFACE -Werror)
endif()

# SDL.h includes every x86 intrinsics header there is (through
# SDL_cpuinfo.h) for callers that want them: two seconds of parsing in each
# file that includes it, two thirds of its cost. No code here reaches
# intrinsics through SDL; the picture unit includes its own.
target_compile_definitions(twk_options INTERFACE SDL_DISABLE_IMMINTRIN_H
  SDL_DISABLE_MMINTRIN_H SDL_DISABLE_XMMINTRIN_H SDL_DISABLE_EMMINTRIN_H SDL_DISABLE_PMMINTRIN_H)

# Debug information on top of the Release build's optimisation: line tables
# and function names (-g1), so that the program counters of a crash report's
# backtrace turn into functions and lines (addr2line).
# Full information (-g, with every type and variable) cost a third more
# compile time; a Debug build (-DCMAKE_BUILD_TYPE=Debug), the one to
# step through in gdb, still has it. Checking builds (CI) need none.
if(TWK_DEBUG_INFO)
  target_compile_options(twk_options INTERFACE $<IF:$<CONFIG:Debug>,-g,-g1>)
else()
  target_compile_options(twk_options INTERFACE -g0)
endif()

# Optimisation of the Release build: -O3 for the libraries of the machine
# (twk_machine_library below), whose code runs for every emulated cycle, line
# and sample, and whose speed bench/ measures; -O2 for the rest (the launcher,
# its screens, the desktop host, the tools), which runs once a frame or on a
# click: as fast there, and a tenth to a fifth less compile time than -O3.
foreach(lang C CXX)
  string(REGEX REPLACE "(^| )-O3( |$)" "\\1-O2\\2" CMAKE_${lang}_FLAGS_RELEASE
    "${CMAKE_${lang}_FLAGS_RELEASE}")
endforeach()

if(TWK_SANITIZE)
  target_compile_options(twk_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(twk_options INTERFACE -fsanitize=address,undefined)
  # The instrumentation makes GCC guess at uninitialized reads it cannot rule
  # out (std::regex's internals among them); the release build, which CI also
  # builds with TWK_WERROR, checks that warning without the noise.
  if(TWK_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(twk_options INTERFACE -Wno-error=maybe-uninitialized)
  endif()
endif()

# twk_unity_groups(TARGET "a.cpp b.cpp ..." "c.cpp ...") compiles each quoted
# list of the target's sources as one unit (a unity build); the target's other
# sources compile one by one. For files that share heavy headers and
# templates. Sanitizer and fuzz builds compile every file alone, so they keep
# checking that each file includes what it uses.
function(twk_unity_groups target)
  if(TWK_SANITIZE OR TWK_FUZZ)
    return()
  endif()
  set(index 0)
  foreach(group IN LISTS ARGN)
    separate_arguments(files UNIX_COMMAND "${group}")
    set_source_files_properties(${files} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP "${target}_${index}")
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# --- The machine boundary ---------------------------------------------------
#
# Libraries of the emulated machine (core, ppu, audio, coprocessors, features,
# mods, the game layer) never see the desktop's headers. Each compiles with a
# folder in front of its include path that holds, for every SDL, OpenGL, EGL
# and ImGui header installed on this system, a header of the same name whose
# only line is an #error: including one stops the build at that line. A
# machine library may link only other machine libraries; twk_check_machine_graph
# (run at the end of the top-level CMakeLists.txt) refuses the configuration
# otherwise.

set(TWK_MACHINE_GUARD_DIR ${CMAKE_BINARY_DIR}/machine-include-guard)

function(twk_write_machine_guard_headers)
  set(roots ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} /usr/include /usr/local/include)
  list(REMOVE_DUPLICATES roots)
  foreach(root IN LISTS roots)
    # Headers reached by their folder (<SDL2/SDL.h>, <GL/gl.h>, <imgui/imgui.h>).
    foreach(dir SDL2 SDL3 GL GLES GLES2 GLES3 EGL KHR imgui)
      if(NOT IS_DIRECTORY ${root}/${dir})
        continue()
      endif()
      file(GLOB_RECURSE headers RELATIVE ${root} ${root}/${dir}/*.h)
      foreach(header IN LISTS headers)
        list(APPEND guarded ${header})
        # SDL and ImGui headers are also reached without their folder
        # (<SDL.h>, <imgui.h>, <backends/imgui_impl_sdl.h>).
        if(dir MATCHES "^(SDL2|SDL3|imgui)$")
          string(REGEX REPLACE "^[^/]+/" "" bare ${header})
          list(APPEND guarded ${bare})
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES guarded)
  foreach(header IN LISTS guarded)
    set(path ${TWK_MACHINE_GUARD_DIR}/${header})
    if(NOT EXISTS ${path})
      file(WRITE ${path} "#error \"a machine library must not include desktop headers "
        "(SDL, OpenGL, ImGui): <${header}>; move this code to host/ or launcher/\"\n")
    endif()
  endforeach()
endfunction()
twk_write_machine_guard_headers()

# twk_machine_library(NAME SOURCES...) declares a library of the machine.
function(twk_machine_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC twk_options)
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O3>)
  target_include_directories(${name} BEFORE PRIVATE ${TWK_MACHINE_GUARD_DIR})
  set_target_properties(${name} PROPERTIES TWK_MACHINE ON)
  set_property(GLOBAL APPEND PROPERTY TWK_MACHINE_LIBRARIES ${name})
endfunction()

# Fails the configuration when a machine library links a desktop library or a
# library of this project that is not a machine library. System libraries
# (zlib, dl, ...) are fine.
function(twk_check_machine_graph)
  get_property(machine GLOBAL PROPERTY TWK_MACHINE_LIBRARIES)
  foreach(name IN LISTS machine)
    get_target_property(links ${name} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      string(TOLOWER "${link}" lower)
      if(lower MATCHES "(^|::|/|-l)(lib)?(sdl|sdl2|sdl3|opengl|gl|glx|egl|glew|glad|imgui)([.:_]|$)")
        message(FATAL_ERROR "machine library '${name}' links the desktop library '${link}'")
      endif()
      if(NOT TARGET ${link} OR link STREQUAL "twk_options")
        continue()
      endif()
      get_target_property(imported ${link} IMPORTED)
      get_target_property(is_machine ${link} TWK_MACHINE)
      if(NOT imported AND NOT is_machine)
        message(FATAL_ERROR "machine library '${name}' links '${link}', which is not a "
          "machine library (the machine never depends on the host or the launcher)")
      endif()
    endforeach()
  endforeach()
endfunction()
