# The packages CPack makes from the install rules (cpack --preset NAME):
# on Linux a .deb and a .tar.gz, for Windows the ZIP an integrator drops in.
# Their names carry the project's version.
set(CPACK_PACKAGE_NAME duxam)
set(CPACK_PACKAGE_VENDOR "the DUXAM authors")
set(CPACK_PACKAGE_CONTACT "the DUXAM authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-i686)
  # The DLLs' debug information goes beside the zip, not into it.
  set(CPACK_DUXAM_DEBUG_FILES "")
  foreach(dll DUXAM ZD90 KVRT HOSTRT)
    list(APPEND CPACK_DUXAM_DEBUG_FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dll}.dll.debug)
  endforeach()
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CopyDebugFiles.cmake)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  # The dependencies are those of the binaries, as dpkg-shlibdeps finds them;
  # our own libraries are in the package itself.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${DUXAM_INSTALL_PRIVATE_LIBDIR})
  # The .deb's Maintainer and its changelog's signature. The default names
  # no real mailbox (.invalid is reserved for that): who ships the package
  # sets theirs.
  set(DUXAM_PACKAGE_MAINTAINER "DUXAM maintainers <maintainers@duxam.invalid>" CACHE STRING
      "The .deb's Maintainer, as \"Name <address>\"")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DUXAM_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
The module computes a payroll's loan interest for each loan of a period,
under the contract of the payroll application's plug-in modules. Beside it
are stand-ins for the host platform's libraries, against which a host or a
test loads the module.

duxam-run is a batch host: it runs a period over a payroll database on
SQLite or on a PostgreSQL server, writes the rows it posted, and can revert
a run. The package holds the public headers, a CMake package and a
pkg-config file for hosts that load the module.]=])
  # The .deb as Debian's policy wants it: its changelog, copyright file and
  # manual page compressed (cmake/DebianPackage.cmake).
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackage.cmake)
  set(CPACK_DUXAM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_DUXAM_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_DUXAM_MANDIR ${CMAKE_INSTALL_MANDIR})
endif()
include(CPack)
