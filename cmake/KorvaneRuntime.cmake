# Lays out the files the program expects beside itself:
#   <build>/bin/libpdfium.so and <build>/bin/fonts/ (DejaVu Sans and Serif in
#   four styles each, Great Vibes).
set(KORVANE_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(KORVANE_DEJAVU_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder with the DejaVu fonts")

set(_korvane_runtime_files
  ${KORVANE_THIRD_PARTY}/pdfium/libpdfium.so|libpdfium.so
  ${KORVANE_THIRD_PARTY}/fonts/GreatVibes-Regular.ttf|fonts/GreatVibes-Regular.ttf)
foreach(font DejaVuSans DejaVuSans-Bold DejaVuSans-Oblique DejaVuSans-BoldOblique
             DejaVuSerif DejaVuSerif-Bold DejaVuSerif-Italic DejaVuSerif-BoldItalic)
  list(APPEND _korvane_runtime_files ${KORVANE_DEJAVU_DIR}/${font}.ttf|fonts/${font}.ttf)
endforeach()

set(_korvane_runtime_outputs)
foreach(entry IN LISTS _korvane_runtime_files)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 src)
  list(GET pair 1 rel)
  if(NOT EXISTS ${src})
    message(WARNING "Missing runtime file ${src}; run scripts/setup.sh")
    continue()
  endif()
  add_custom_command(OUTPUT ${KORVANE_BIN_DIR}/${rel}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${KORVANE_BIN_DIR}/${rel}
    DEPENDS ${src} VERBATIM)
  list(APPEND _korvane_runtime_outputs ${KORVANE_BIN_DIR}/${rel})
endforeach()
add_custom_target(korvane_runtime ALL DEPENDS ${_korvane_runtime_outputs})
