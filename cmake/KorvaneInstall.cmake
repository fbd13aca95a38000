# Installs the program as a desktop application:
#   <prefix>/lib/korvane-pdf-editor/   the programs, the shell module and bin/
#                                      (engine library and fonts), found
#                                      beside the programs as in the build
#   <prefix>/bin/                      links to the three programs
#   <prefix>/share/                    desktop entry, metainfo, icons, manual
#                                      pages, bash completion
# `cmake --install build --prefix P` (with DESTDIR) and `cpack -G DEB` use it.
set(KORVANE_INSTALL_APPDIR lib/korvane-pdf-editor)

install(TARGETS KorvanePdfEditor korvane-batch korvane-shell RUNTIME DESTINATION ${KORVANE_INSTALL_APPDIR})
install(TARGETS KorvaneShell LIBRARY DESTINATION ${KORVANE_INSTALL_APPDIR})
install(DIRECTORY ${KORVANE_BIN_DIR}/ DESTINATION ${KORVANE_INSTALL_APPDIR}/bin)
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/icons/hicolor DESTINATION share/icons)
install(FILES ${CMAKE_SOURCE_DIR}/src/app/dist/korvane-pdf-editor.1
              ${CMAKE_SOURCE_DIR}/src/shellext/dist/korvane-shell.1
              ${CMAKE_BINARY_DIR}/share/man/man1/korvane-batch.1
        DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/share/bash-completion/completions/korvane-batch
        DESTINATION share/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/src/app/dist/cz.korvane.PdfEditor.metainfo.xml DESTINATION share/metainfo)

# The links in bin/ and the desktop entry name the installed paths, known
# only when installing (the prefix may be given then).
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(root \"\$ENV{DESTDIR}\${prefix}\")
  file(MAKE_DIRECTORY \"\${root}/bin\" \"\${root}/share/applications\")
  foreach(pair KorvanePdfEditor:korvane-pdf-editor korvane-batch:korvane-batch korvane-shell:korvane-shell)
    string(REPLACE \":\" \";\" pair \"\${pair}\")
    list(GET pair 0 target)
    list(GET pair 1 link)
    file(REMOVE \"\${root}/bin/\${link}\")
    file(CREATE_LINK \"../${KORVANE_INSTALL_APPDIR}/\${target}\" \"\${root}/bin/\${link}\" SYMBOLIC)
    message(STATUS \"Installing: \${root}/bin/\${link}\")
  endforeach()
  execute_process(
    COMMAND \"${CMAKE_COMMAND}\" -E env QT_QPA_PLATFORM=offscreen \"$<TARGET_FILE:korvane_gen_desktop_entry>\"
            \"\${prefix}/bin/korvane-pdf-editor\" \"\${prefix}/bin/korvane-shell\"
            \"\${root}/share/applications/korvane-pdf-editor.desktop\"
    RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR \"The desktop entry could not be written\")
  endif()
  message(STATUS \"Installing: \${root}/share/applications/korvane-pdf-editor.desktop\")
")

set(CPACK_PACKAGE_NAME korvane-pdf-editor)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_CONTACT "Korvane <support@korvane.cz>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF viewer and editor: organize, fill, edit, sign and verify PDF documents")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# What the programs link and run: Qt 6, the qpdf library and tool, tesseract
# with the Czech model, OpenSSL, libcurl, HarfBuzz, libxml2, p11-kit, CUPS,
# fontconfig with a font family that has the Central European and Cyrillic
# letters (for what the engine draws itself, such as form fields), and
# xdg-utils for the registration as PDF viewer.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6printsupport6 (>= 6.4), qt6-qpa-plugins, qt6-image-formats-plugins, libqpdf29, qpdf, tesseract-ocr, tesseract-ocr-ces, tesseract-ocr-osd, libssl3, libcurl4, libharfbuzz0b, libharfbuzz-subset0, libxml2, libp11-kit0, libcups2, libfontconfig1, fonts-dejavu-core, xdg-utils")
include(CPack)
