# CPack runs this on the staged files of each Linux package before it packs
# them (CPACK_PRE_BUILD_SCRIPTS). It changes the .deb's alone, into what
# Debian's policy asks of a native package: in usr/share/doc/duxam/ the
# changelog in Debian's format (made from CHANGELOG.md) and the copyright
# file (the licence, renamed), and the manual page compressed. gzip -n keeps
# no name or time, so the same sources make the same package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${staged}/${CPACK_DUXAM_DOCDIR})
set(source ${CPACK_DUXAM_SOURCE_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "DebianPackage.cmake: ${ARGN}: ${status}")
  endif()
endfunction()

# The latest entry, when unreleased, is dated by SOURCE_DATE_EPOCH if set.
string(TIMESTAMP now "%a, %d %b %Y %H:%M:%S +0000" UTC)
run(awk -v package=${CPACK_PACKAGE_NAME} -v version=${CPACK_PACKAGE_VERSION}
        "-v" "maintainer=${CPACK_DEBIAN_PACKAGE_MAINTAINER}" "-v" "now=${now}"
        -f ${source}/cmake/debian-changelog.awk ${source}/CHANGELOG.md
    OUTPUT_FILE ${doc}/changelog)
# The licence is the copyright file, under the name Debian gives it.
file(RENAME ${doc}/LICENSE ${doc}/copyright)
file(GLOB_RECURSE pages ${staged}/${CPACK_DUXAM_MANDIR}/*.[1-9])
foreach(file IN LISTS pages ITEMS ${doc}/changelog)
  run(gzip -9n ${file})
endforeach()
