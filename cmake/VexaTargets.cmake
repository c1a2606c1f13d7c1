# Helpers that give every subsystem folder the same shape: one static library per src/ folder,
# one GoogleTest program per tests/ folder, one Google Benchmark program per bench/ file.

set(VEXA_WARNINGS -Wall -Wextra)
if(VEXA_WERROR)
  list(APPEND VEXA_WARNINGS -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O3 reports overlapping copies inside std::string's own insert and append when a
  # literal is prepended to a string (a known false positive of that release).
  list(APPEND VEXA_WARNINGS -Wno-restrict)
endif()
if(NOT VEXA_SANITIZE STREQUAL "")
  # The sanitizers' instrumentation makes g++ 12 report uninitialised values and frees of
  # non-heap pointers inside the standard library's own templates (<regex>, <optional>,
  # std::vector's reallocation) that an ordinary build does not see.
  list(APPEND VEXA_WARNINGS -Wno-maybe-uninitialized -Wno-free-nonheap-object)
endif()
set(VEXA_PCH_WARNINGS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 reports std::string's own inlined copies as out of bounds (a literal appended to a
  # temporary string) once the standard headers come from a precompiled header; the release
  # build's libraries, which read them as system headers, keep these warnings.
  set(VEXA_PCH_WARNINGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

if(VEXA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VEXA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(NOT VEXA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VEXA_SANITIZE must be empty, 'address' or 'thread'")
endif()
# A sanitizer tree's test programs carry line tables and instrumentation (up to 300 MB each): LLVM's
# linker (the setup script installs it) links them with about 60% of the default one's processor
# time and in about half its wall time. The release tree links with the default linker.
if(NOT VEXA_SANITIZE STREQUAL "")
  find_program(VEXA_LLD_PROGRAM ld.lld)
  if(VEXA_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

set(VEXA_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)

# Precompiled headers (VEXA_PRECOMPILED_HEADERS): each test program, and in the sanitizer trees
# each library, reads the headers most of its files share (the standard library, {fmt} and the
# log, GoogleTest, the engine's and the editor's main headers, as far as the target reaches them)
# once, from a precompiled copy. In a sanitizer tree about half of a test file's compile time goes
# into reading those headers, in the release tree (-O3) about a sixth. The release tree compiles
# the libraries' files from their own includes, which keeps each one's list of includes complete.
set(VEXA_PCH_STANDARD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional>
    <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

# Whether <target> links <library>, directly or through other targets of the project.
function(vexa_target_reaches target library out_var)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current STREQUAL library)
      set(${out_var} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^vexa_")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out_var} FALSE PARENT_SCOPE)
endfunction()

# vexa_precompile_headers(<target> [TEST])
# Gives <target> the precompiled headers of what it links; TEST adds the test programs' own.
# Every header is named in angle brackets, found through the include path: the generated header
# then names no folder of this machine, and the compiler cache serves it to other clones.
function(vexa_precompile_headers target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(NOT VEXA_PRECOMPILED_HEADERS OR (NOT ARG_TEST AND VEXA_SANITIZE STREQUAL ""))
    return()
  endif()
  target_compile_options(${target} PRIVATE ${VEXA_PCH_WARNINGS})
  set(headers ${VEXA_PCH_STANDARD})
  if(ARG_TEST)
    # The header every test file is given (tests/support/CMakeLists.txt) comes with them.
    list(PREPEND headers <support/SourceFolder.h>)
    list(APPEND headers <gtest/gtest.h> <support/LogCapture.h> <support/TempFolder.h>)
  endif()
  vexa_target_reaches(${target} vexa_foundation reaches)
  if(reaches)
    list(APPEND headers <fmt/format.h> <foundation/AM_Log.h>)
  endif()
  vexa_target_reaches(${target} vexa_engine reaches)
  if(reaches)
    list(APPEND headers <engine/manager/AM_AudioMan.h>)
  endif()
  vexa_target_reaches(${target} vexa_gui reaches)
  if(reaches)
    list(APPEND headers <gui/AM_ViewMan.h>)
  endif()
  if(ARG_TEST)
    vexa_target_reaches(${target} vexa_guitestsupport reaches)
    if(reaches)
      list(APPEND headers <guisupport/EditorHarness.h>)
    endif()
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# vexa_add_library(<folder> [DEPS targets...])
# Builds every .cpp below src/<folder> into vexa_<folder>; a folder without sources yet is an
# interface library so that later folders can already name it.
function(vexa_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${VEXA_SOURCE_ROOT}/${folder}/*.cpp)
  set(target vexa_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${VEXA_SOURCE_ROOT})
    target_compile_options(${target} PRIVATE ${VEXA_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    vexa_precompile_headers(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${VEXA_SOURCE_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vexa_add_test(<folder> [DEPS targets...])
# One test program for tests/<folder> (sub-folders included). Its main gives every run its own
# temporary HOME and XDG folders.
function(vexa_add_test folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${folder}_tests)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${VEXA_WARNINGS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # A folder of tests for something other than one library (a host, say) names what it uses.
  if(TARGET vexa_${folder})
    target_link_libraries(${target} PRIVATE vexa_${folder})
  endif()
  target_link_libraries(${target} PRIVATE vexa_testsupport ${ARG_DEPS})
  vexa_precompile_headers(${target} TEST)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder})
endfunction()

# vexa_add_benchmark(<file.cpp> [DEPS targets...])
function(vexa_add_benchmark file)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(name ${file} NAME_WE)
  set(target bench_${name})
  add_executable(${target} ${file})
  target_compile_options(${target} PRIVATE ${VEXA_WARNINGS})
  # Benchmarks build their instruments with the tests' fixtures.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
