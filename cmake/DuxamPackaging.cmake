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
endif()
include(CPack)
