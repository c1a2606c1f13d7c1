# cmake -DLIBRARY=<VexaKT.so> -P VexaBundle.cmake
# Copies every shared library that LIBRARY needs (directly or through another) and that a machine
# with only a host installed may lack into LIBRARY's folder, named by its soname. What every Linux
# desktop has stays out: the C library family, the dynamic loader, the C++ runtime (used only by
# the sanitizer builds, which link it shared) and the X11 client libraries.
if(NOT LIBRARY OR NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "VexaBundle.cmake: no LIBRARY to bundle for ('${LIBRARY}')")
endif()
get_filename_component(folder "${LIBRARY}" DIRECTORY)

set(system_libraries
  "^ld-linux" "^linux-vdso" "^libc\\.so" "^libm\\.so" "^libdl\\.so" "^libpthread\\.so" "^librt\\.so"
  "^libresolv\\.so" "^libutil\\.so" "^libmvec\\.so" "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
  "^lib(a|t|ub|l)san\\.so" "^libX11" "^libxcb" "^libXau" "^libXdmcp" "^libXext" "^libXrandr"
  "^libXrender" "^libXcursor" "^libXi\\.so" "^libXfixes" "^libbsd\\.so" "^libmd\\.so")

# The copies of an earlier link go first: they would be found twice, beside the library through
# its run path and in the system's folders.
file(GLOB earlier "${folder}/lib*.so*")
if(earlier)
  file(REMOVE ${earlier})
endif()
file(GET_RUNTIME_DEPENDENCIES
  LIBRARIES "${LIBRARY}"
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_EXCLUDE_REGEXES ${system_libraries})
if(unresolved)
  message(FATAL_ERROR "VexaBundle.cmake: ${LIBRARY} needs libraries that are nowhere to be found: ${unresolved}")
endif()

# A copied library that needs another copied one must look beside itself as well: the run path
# of VexaKT.so serves only what VexaKT.so itself needs.
list(LENGTH resolved count)
if(count GREATER 1)
  find_program(VEXA_PATCHELF patchelf)
  if(NOT VEXA_PATCHELF)
    message(FATAL_ERROR "VexaBundle.cmake: the bundle carries libraries that need each other; install "
                        "'patchelf' (scripts/setup.sh installs it) to give them the run path $ORIGIN")
  endif()
endif()

foreach(dependency IN LISTS resolved)
  # Named as the library asks for it (the soname link), with the content of the file it names.
  get_filename_component(name "${dependency}" NAME)
  file(REAL_PATH "${dependency}" content)
  file(COPY_FILE "${content}" "${folder}/${name}")
  if(count GREATER 1)
    execute_process(COMMAND ${VEXA_PATCHELF} --set-rpath "$ORIGIN" "${folder}/${name}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "VexaBundle.cmake: could not set the run path of ${name}")
    endif()
  endif()
  message(STATUS "bundled ${name}")
endforeach()
