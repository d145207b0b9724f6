# What `cmake --install` puts where, and how integrators find it: the CMake
# package (find_package(duxam CONFIG)) and duxam.pc for pkg-config.
set(duxam_libraries duxam zd90 kvrt hostrt)
set(duxam_public_headers
  ${PROJECT_SOURCE_DIR}/include/duxam.h
  ${PROJECT_SOURCE_DIR}/include/hostrt.h
  ${PROJECT_SOURCE_DIR}/include/kvrt.h
  ${PROJECT_SOURCE_DIR}/include/platform_abi.h
  ${PROJECT_SOURCE_DIR}/include/zd90.h
  ${PROJECT_SOURCE_DIR}/include/zd90_fields.h)
# Integrators include the headers by their names, as the tests do.
install(FILES ${duxam_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  # What an integrator drops into a Windows host, and nothing else: the DLLs
  # (bin/), their import libraries for MinGW (.dll.a) and MSVC (.lib) and
  # .def files (lib/), the headers, the integrator's guide (WINDOWS.md), the
  # README with the module's manuals it links (docs/: its results' departures
  # from the rules, its rounding; the batch host's are Linux-only), and the
  # licence.
  install(TARGETS ${duxam_libraries}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(library IN LISTS duxam_libraries)
    get_target_property(def_file ${library} DUXAM_DEF_FILE)
    get_target_property(dll_name ${library} OUTPUT_NAME)
    install(FILES ${def_file} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME ${dll_name}.def)
    get_target_property(msvc_import_library ${library} DUXAM_MSVC_IMPORT_LIBRARY)
    install(FILES ${msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/WINDOWS.md
          DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/module-behaviour.md ${PROJECT_SOURCE_DIR}/docs/rounding.md
          DESTINATION docs)
  return()
endif()

# The module and the stand-ins in their private folder, each finding the
# others beside itself; duxam-run finds them from bin/. Both relative to the
# file ($ORIGIN), so that a moved prefix still works.
set_target_properties(${duxam_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${duxam_libraries} EXPORT duxam_targets
  LIBRARY DESTINATION ${DUXAM_INSTALL_PRIVATE_LIBDIR})
if(TARGET duxam-run)
  set_target_properties(duxam-run PROPERTIES INSTALL_RPATH "$ORIGIN/${DUXAM_BINDIR_TO_PRIVATE_LIBDIR}")
  install(TARGETS duxam-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# share/duxam/: the payroll database's schema files and the sample payroll.
set(duxam_sql_files ${PROJECT_SOURCE_DIR}/batch/store/sqlite/schema.sql
  ${PROJECT_SOURCE_DIR}/batch/store/postgres/schema_postgres.sql ${PROJECT_SOURCE_DIR}/batch/sample_payroll.sql)
install(FILES ${duxam_sql_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/duxam)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The manuals, where the README's links find them.
file(GLOB duxam_manuals CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${duxam_manuals} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# duxam-run's man page (made in the build folder from its --help) and bash
# completion.
set(DUXAM_MAN_PAGES "")
set(DUXAM_BASH_COMPLETION "")
if(TARGET duxam-run)
  list(APPEND DUXAM_MAN_PAGES ${PROJECT_BINARY_DIR}/batch/duxam-run.1)
  set(DUXAM_BASH_COMPLETION ${PROJECT_SOURCE_DIR}/batch/duxam-run.bash-completion)
endif()
if(DUXAM_MAN_PAGES)
  install(FILES ${DUXAM_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(DUXAM_BASH_COMPLETION)
  # bash-completion loads a command's completion from a file named as the command.
  install(FILES ${DUXAM_BASH_COMPLETION}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME duxam-run)
endif()

# The CMake package: duxam::zd90, duxam::kvrt, duxam::hostrt with the public
# headers, and duxam::module for the module's path. A 0.x release may change
# the contract in its minor version: only the same minor version matches.
include(CMakePackageConfigHelpers)
set(duxam_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/duxam)
install(EXPORT duxam_targets NAMESPACE duxam:: FILE duxamTargets.cmake DESTINATION ${duxam_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/duxamConfig.cmake.in
  ${PROJECT_BINARY_DIR}/duxamConfig.cmake INSTALL_DESTINATION ${duxam_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/duxamConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/duxamConfig.cmake ${PROJECT_BINARY_DIR}/duxamConfigVersion.cmake
        DESTINATION ${duxam_cmake_dir})

# duxam.pc finds the prefix from its own place (${pcfiledir}), so that it
# too holds after the prefix is moved.
set(duxam_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH DUXAM_PKGCONFIG_TO_PREFIX
     ${CMAKE_INSTALL_PREFIX}/${duxam_pkgconfig_dir} ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/duxam.pc.in ${PROJECT_BINARY_DIR}/duxam.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/duxam.pc DESTINATION ${duxam_pkgconfig_dir})
