# CPack's post-build step for the Windows zip: puts the DLLs' debug
# information files beside the package, in the folder it is written to.
file(COPY ${CPACK_DUXAM_DEBUG_FILES} DESTINATION ${CPACK_PACKAGE_DIRECTORY})
