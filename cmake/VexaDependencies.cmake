# Every third-party library of the project, found once and offered as an imported target.
# scripts/setup.sh installs the Debian packages named in the messages below.

find_package(PkgConfig REQUIRED)

function(vexa_require_package name debian_package)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} not found: install the Debian package '${debian_package}' "
                        "(scripts/setup.sh installs everything the build needs)")
  endif()
endfunction()

function(vexa_require_pkgconfig target module debian_package)
  pkg_check_modules(${target} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "${module} not found: install the Debian package '${debian_package}' "
                        "(scripts/setup.sh installs everything the build needs)")
  endif()
  add_library(vexa::${target} ALIAS PkgConfig::${target})
endfunction()

# The plug-in library must load on a machine that has only a host: every program links the static
# archive of a library where Debian ships one built position-independent, {fmt} is used
# header-only, and what is left is copied into the bundle beside the library (VexaBundle.cmake).
set(Boost_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)

# Points an imported target at the static archive `archive` when the system has it.
function(vexa_prefer_static_archive target archive)
  find_file(vexa_${target}_archive ${archive} PATHS ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES} NO_DEFAULT_PATH)
  if(NOT vexa_${target}_archive)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${vexa_${target}_archive} ${ARGN})
  else()
    set_property(TARGET ${target} PROPERTY IMPORTED_LOCATION ${vexa_${target}_archive})
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
  endif()
endfunction()

find_package(Threads REQUIRED)
vexa_require_package(SQLite3 libsqlite3-dev)
vexa_prefer_static_archive(SQLite::SQLite3 libsqlite3.a m Threads::Threads ${CMAKE_DL_LIBS})
vexa_require_package(ZLIB zlib1g-dev)
vexa_require_package(PNG libpng-dev)
vexa_require_package(Freetype libfreetype-dev)
vexa_require_package(Boost libboost-iostreams-dev COMPONENTS iostreams)
vexa_require_package(fmt libfmt-dev)
vexa_require_package(nlohmann_json nlohmann-json3-dev)
vexa_require_package(msgpack libmsgpack-cxx-dev CONFIG)
vexa_require_package(utf8cpp libutfcpp-dev)
# The editor's window; the tests drive the server's input through the XTest extension.
vexa_require_package(X11 libx11-dev)
if(VEXA_BUILD_TESTS AND NOT TARGET X11::Xtst)
  message(FATAL_ERROR "the XTest extension library not found: install the Debian package 'libxtst-dev' "
                      "(scripts/setup.sh installs everything the build needs)")
endif()
vexa_require_pkgconfig(agg libagg libagg-dev)
# AGG's FreeType font engine is a separate archive without a pkg-config file; it is linked
# before AGG itself and FreeType.
find_library(VEXA_AGGFONTFREETYPE_LIBRARY NAMES aggfontfreetype_pic aggfontfreetype)
if(NOT VEXA_AGGFONTFREETYPE_LIBRARY)
  message(FATAL_ERROR "AGG's FreeType font engine (libaggfontfreetype_pic.a) not found: install the "
                      "Debian package 'libagg-dev' (scripts/setup.sh installs everything the build needs)")
endif()
add_library(vexa::aggfontfreetype STATIC IMPORTED GLOBAL)
set_target_properties(vexa::aggfontfreetype PROPERTIES
  IMPORTED_LOCATION ${VEXA_AGGFONTFREETYPE_LIBRARY}
  INTERFACE_LINK_LIBRARIES "vexa::agg;Freetype::Freetype")
vexa_require_pkgconfig(zip libzip libzip-dev)
vexa_require_pkgconfig(utf8proc libutf8proc libutf8proc-dev)
vexa_prefer_static_archive(PkgConfig::utf8proc libutf8proc.a)
vexa_require_pkgconfig(kissfft kissfft-float libkissfft-dev)
vexa_require_pkgconfig(gig gig libgig-dev)
vexa_require_pkgconfig(sndfile sndfile libsndfile1-dev)

if(VEXA_BUILD_TESTS)
  vexa_require_package(GTest libgtest-dev)
  include(GoogleTest)
endif()
if(VEXA_BUILD_BENCHMARKS)
  vexa_require_package(benchmark libbenchmark-dev)
endif()

# The VST 3 SDK as Debian ships it inside JUCE's module sources.
set(VEXA_VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Folder of the VST 3 SDK (pluginterfaces, base, public.sdk)")
if(NOT EXISTS "${VEXA_VST3_SDK_DIR}/pluginterfaces")
  message(FATAL_ERROR "VST 3 SDK not found in ${VEXA_VST3_SDK_DIR}: install the Debian package "
                      "'juce-modules-source-data' or set VEXA_VST3_SDK_DIR")
endif()
