# Installation and packages: `cmake --install` puts the program in a folder of its own
# (a caller links or copies it beside its application) and the documentation beside it;
# CPack makes a .deb and a .tar.gz on Linux, a .zip from the Windows build.
set(CPACK_PACKAGE_NAME qjbconv)
set(CPACK_PACKAGE_VENDOR "qjbconv developers")
set(CPACK_PACKAGE_CONTACT "qjbconv developers <qjbconv@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
# The README is the front page; the pages it links stay in docs/ beside it, so that its
# links hold where it is installed too.
set(docs_pages docs/calling.md docs/linux.md docs/warm-spares.md docs/windows.md
               docs/security.md docs/benchmarks.md docs/development.md docs/save-formats.md)
set(examples examples/convert_with_qjbconv.py examples/convert_with_qjbconv.sh)

if(WIN32)
  install(TARGETS qjbconv RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES ${docs_pages} DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  install(TARGETS qjbconv RUNTIME DESTINATION lib/qjbconv)
  if(TARGET qjbconv-keeper)  # the keeper of warm spares, found beside the program
    install(TARGETS qjbconv-keeper RUNTIME DESTINATION lib/qjbconv)
    # The engine's font settings, found beside the program too (src/engine/uno/word_fonts.h).
    install(FILES "${CMAKE_BINARY_DIR}/qjbconv-fonts.conf" DESTINATION lib/qjbconv)
  endif()
  if(TARGET qjbconv-zygote)  # the zygote of warm spares, found beside the keeper
    install(TARGETS qjbconv-zygote RUNTIME DESTINATION lib/qjbconv)
  endif()
  if(TARGET qjbconv-judge)  # the judges of documents, found beside the program
    install(TARGETS qjbconv-judge qjbconv-judge-packages RUNTIME DESTINATION lib/qjbconv)
  endif()
  install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  install(FILES ${docs_pages} DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs")
  install(FILES ${examples} DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")
  # The module for Python callers, where Debian's python3 finds it (a .tar.gz unpacked
  # elsewhere: on PYTHONPATH); it finds the program by the same prefix.
  install(DIRECTORY python/qjbconv DESTINATION lib/python3/dist-packages
          FILES_MATCHING PATTERN "*.py")
  # The manual page, compressed as Debian asks of every manual page.
  set(manual "${CMAKE_CURRENT_BINARY_DIR}/qjbconv.1.gz")
  add_custom_command(OUTPUT "${manual}"
    COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/docs/qjbconv.1" > "${manual}"
    DEPENDS docs/qjbconv.1)
  add_custom_target(qjbconv_manual ALL DEPENDS "${manual}")
  install(FILES "${manual}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  # What Debian asks of every package's documentation folder; the same files serve the
  # archive.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian")
  string(TIMESTAMP released "%a, %d %b %Y 00:00:00 +0000" UTC)
  file(WRITE "${changelog}"
    "qjbconv (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) stable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${released}\n")
  add_custom_command(OUTPUT "${changelog}.gz"
    COMMAND gzip -9nkf "${changelog}"
    DEPENDS "${changelog}")
  add_custom_target(qjbconv_changelog ALL DEPENDS "${changelog}.gz")
  install(FILES "${changelog}.gz" packaging/copyright DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME qjbconv)

  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The converter needs no Python; the module for Python callers does, and is compiled
  # when installed and its compiled files removed with it, as Debian's Python packages do.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/postinst"
                                         "${PROJECT_SOURCE_DIR}/packaging/prerm")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A calling application leaves a one-line job file, WORK.QJB, beside the\n"
    "program (or beside a link to it) and starts it; the program has a private,\n"
    "contained LibreOffice Writer open the input document and save it in the\n"
    "format the job names (Word's save-format codes), removes the job file and\n"
    "ends, silently.")
  # The libraries the program links, found by dpkg-shlibdeps; the engine it starts is a
  # program, not a library, so it is named here: the Writer of the version the program
  # is built and tested with, or later. And the faces with the metrics of the fonts Word
  # documents name most (Calibri, Cambria; Arial, Times New Roman, Courier New; Book
  # Antiqua, Palatino Linotype, Bookman Old Style, Century Gothic, Century Schoolbook): without
  # them lines break and pages end elsewhere than in Word, and a conversion that lays a
  # document out differently from Word is not one this program may give, so they are
  # required, not recommended (a system installed without recommendations would get
  # other layouts without a word).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${QJBCONV_ENGINE_PROGRAM_DIR}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libreoffice-writer (>= 4:7.4), fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-liberation2, fonts-urw-base35")
endif()
include(CPack)
