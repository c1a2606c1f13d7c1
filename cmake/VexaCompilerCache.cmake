# Compiles through ccache when it is installed (scripts/setup.sh installs it). Absolute paths
# below the checkout are made relative to the build folder and debug information names the build
# folder ".", so a clone in another folder, or another build folder of the same sources and
# options, reuses what was compiled before. ccache checks its own entries: a damaged entry is
# compiled again, never used. A launcher given on the command line (CMAKE_CXX_COMPILER_LAUNCHER)
# is used as it is.
option(VEXA_CCACHE "Compile through ccache when it is installed" ON)

# Compiler output names its sources relative to the checkout (assertion texts, log lines, debug
# information), whether the compiler is handed absolute paths or, through the cache, relative ones.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
file(RELATIVE_PATH vexa_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" vexa_source_from_build "${vexa_source_from_build}")
if(vexa_source_from_build MATCHES "^\\.\\.(/\\.\\.)*$")
  add_compile_options(-fmacro-prefix-map=${vexa_source_from_build}/=)
endif()
add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)

if(VEXA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(VEXA_CCACHE_PROGRAM ccache)
  if(VEXA_CCACHE_PROGRAM)
    # Depend mode: ccache finds an entry through the source and the headers the compiler listed
    # for it (-MD) the last time, and a file it has not seen is compiled once, without running
    # the preprocessor first to look for an entry under the preprocessed text.
    set(vexa_ccache_settings "CCACHE_BASEDIR='${CMAKE_SOURCE_DIR}'"
                             "CCACHE_STATSLOG='${CMAKE_BINARY_DIR}/ccache-stats.log'"
                             "CCACHE_DEPEND=1")
    # Precompiled headers: ccache hashes the precompiled file itself, and cannot see the dates and
    # macros inside it.
    if(VEXA_PRECOMPILED_HEADERS)
      list(APPEND vexa_ccache_settings "CCACHE_SLOPPINESS=pch_defines,time_macros")
    endif()
    # A cache folder that cannot be written is still read: the build is slower, never broken.
    execute_process(COMMAND ${VEXA_CCACHE_PROGRAM} --get-config cache_dir
                    OUTPUT_VARIABLE vexa_ccache_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE vexa_ccache_failed ERROR_QUIET)
    set(vexa_ccache_writable FALSE)
    if(NOT vexa_ccache_failed AND IS_ABSOLUTE "${vexa_ccache_dir}")
      string(RANDOM LENGTH 12 vexa_probe)
      set(vexa_probe "${vexa_ccache_dir}/tmp/write-probe-${vexa_probe}")
      execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${vexa_ccache_dir}/tmp"
                      RESULT_VARIABLE vexa_ccache_failed OUTPUT_QUIET ERROR_QUIET)
      if(NOT vexa_ccache_failed)
        execute_process(COMMAND ${CMAKE_COMMAND} -E touch "${vexa_probe}"
                        RESULT_VARIABLE vexa_ccache_failed OUTPUT_QUIET ERROR_QUIET)
      endif()
      if(NOT vexa_ccache_failed AND EXISTS "${vexa_probe}")
        set(vexa_ccache_writable TRUE)
        file(REMOVE "${vexa_probe}")
      endif()
    endif()
    if(NOT vexa_ccache_writable)
      message(STATUS "ccache: the cache folder '${vexa_ccache_dir}' cannot be written: reusing what it "
                     "holds, storing nothing new (the build is slower)")
      list(APPEND vexa_ccache_settings "CCACHE_READONLY=1" "CCACHE_TEMPDIR='${CMAKE_BINARY_DIR}/ccache-tmp'")
    endif()
    list(JOIN vexa_ccache_settings " " vexa_ccache_settings)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/ccache-launcher.sh CONTENT
"#!/bin/sh
# Made by CMake (cmake/VexaCompilerCache.cmake): compiles through ccache.
export ${vexa_ccache_settings}
exec '${VEXA_CCACHE_PROGRAM}' \"$@\"
")
    set(CMAKE_C_COMPILER_LAUNCHER sh ${CMAKE_BINARY_DIR}/ccache-launcher.sh)
    set(CMAKE_CXX_COMPILER_LAUNCHER sh ${CMAKE_BINARY_DIR}/ccache-launcher.sh)
  else()
    message(STATUS "ccache not found: compiling without a compiler cache (scripts/setup.sh installs it)")
  endif()
endif()
