# Installation of the library, its header and its package files.
#
#   cmake --install BUILD --prefix PREFIX
#
# installs into PREFIX:
#   lib/libeis_mc.so.1.13.0, libeis_mc.so.1 and libeis_mc.so (SONAME links)
#   include/eis_mc.h
#   lib/pkgconfig/eis_mc.pc                  pkg-config --cflags --libs eis_mc
#   lib/cmake/eis_mc/eis_mcConfig.cmake      find_package(eis_mc), target eis_mc::eis_mc
#
# The platform provides the logging library libutils.so.0 that the library
# links. The stand-in of platform/ (lib/libutils.so.0.1.0 with its links,
# include/utils_log.h) is for development machines and tests only, and is
# installed only on request, because under its generic names it could shadow
# the platform's library or clash with another libutils:
#
#   cmake --install BUILD --prefix PREFIX --component log_stand_in
include(GNUInstallDirs)
include(CMakePackageConfigHelpers) # write_basic_package_version_file

# The package files locate the prefix from their own place.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR must be relative to the prefix")
endif()
set(EIS_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/eis_mc)
set(EIS_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The installed library finds a libutils.so.0 installed beside it before the
# system's: a tree with the stand-in then runs as it is, without
# LD_LIBRARY_PATH. Where none lies beside it (the platform), the system's is
# loaded.
set_target_properties(eis_mc PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS eis_mc LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/eis_mc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS utils LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT log_stand_in EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/platform/include/utils_log.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT log_stand_in EXCLUDE_FROM_ALL)

# CMake package. The imported targets are written out here rather than
# exported: the two libraries are all a consumer links, and the build tree's
# targets carry source-tree include paths that an export would reject. Paths
# are relative to the file's own place, so an installed tree can be moved.
file(RELATIVE_PATH EIS_CMAKEDIR_TO_PREFIX /prefix/${EIS_INSTALL_CMAKEDIR} /prefix)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/eis_mcConfig.cmake @ONLY CONTENT [=[
# find_package(eis_mc): eis_mc::eis_mc is the library with its header;
# eis_mc::utils the logging stand-in libutils.so.0 that it links, where the
# tree holds it (installed with the component log_stand_in). Without it the
# platform's own libutils.so.0 is found where the system keeps its libraries.
get_filename_component(_eis_mc_prefix "${CMAKE_CURRENT_LIST_DIR}/@EIS_CMAKEDIR_TO_PREFIX@" ABSOLUTE)
if(NOT TARGET eis_mc::eis_mc)
  add_library(eis_mc::eis_mc SHARED IMPORTED)
  set_target_properties(eis_mc::eis_mc PROPERTIES
    IMPORTED_LOCATION "${_eis_mc_prefix}/@CMAKE_INSTALL_LIBDIR@/libeis_mc.so.@PROJECT_VERSION@"
    IMPORTED_SONAME "libeis_mc.so.1"
    INTERFACE_INCLUDE_DIRECTORIES "${_eis_mc_prefix}/@CMAKE_INSTALL_INCLUDEDIR@")
  if(EXISTS "${_eis_mc_prefix}/@CMAKE_INSTALL_LIBDIR@/libutils.so.0")
    add_library(eis_mc::utils SHARED IMPORTED)
    set_target_properties(eis_mc::utils PROPERTIES
      # By its SONAME link, which the platform's library provides as well.
      IMPORTED_LOCATION "${_eis_mc_prefix}/@CMAKE_INSTALL_LIBDIR@/libutils.so.0"
      IMPORTED_SONAME "libutils.so.0"
      INTERFACE_INCLUDE_DIRECTORIES "${_eis_mc_prefix}/@CMAKE_INSTALL_INCLUDEDIR@")
    # Lets the linker resolve the library's own dependency (-rpath-link).
    set_target_properties(eis_mc::eis_mc PROPERTIES IMPORTED_LINK_DEPENDENT_LIBRARIES eis_mc::utils)
  endif()
endif()
unset(_eis_mc_prefix)
]=])
# Version 1 is one ABI: any 1.x satisfies a request for an older 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/eis_mcConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/eis_mcConfig.cmake ${PROJECT_BINARY_DIR}/eis_mcConfigVersion.cmake
  DESTINATION ${EIS_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the .pc file's own place (pcfiledir),
# because `cmake --install --prefix` chooses the prefix after configuration.
# Applications call only the library; the linker finds its libutils.so.0
# through the library's own search path, so no -lutils is needed.
file(RELATIVE_PATH EIS_PC_TO_PREFIX /prefix/${EIS_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" EIS_PC_TO_PREFIX "${EIS_PC_TO_PREFIX}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/eis_mc.pc @ONLY CONTENT [=[
prefix=${pcfiledir}/@EIS_PC_TO_PREFIX@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: eis_mc
Description: Electronic image stabilisation for up to four video channels
Version: @PROJECT_VERSION@
Libs: -L${libdir} -leis_mc
Cflags: -I${includedir}
]=])
install(FILES ${PROJECT_BINARY_DIR}/eis_mc.pc DESTINATION ${EIS_INSTALL_PKGCONFIGDIR})
