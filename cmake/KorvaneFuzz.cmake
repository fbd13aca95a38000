# Shared by the libFuzzer targets (configure with the "fuzz" preset: clang,
# KORVANE_FUZZ=ON, build folder build-fuzz).
#
# The qpdf library's headers do not build with clang in C++20 (its JSON class
# keeps a vector of an incomplete type); the program's sources that include
# them need nothing newer than C++17, so a fuzz build compiles them as such.
set(_korvane_qpdf_users
  src/engine/uPdfContent.cpp src/engine/uPdfFontMetrics.cpp src/engine/uPdfImageStreams.cpp
  src/engine/uPdfPageChunks.cpp src/engine/uPdfRedact.cpp src/engine/uPdfShrink.cpp src/engine/uPdfStructure.cpp
  src/rawpdf/uPdfRaw.cpp
  src/signing/uPdfRevisions.cpp src/signing/uPdfSign.cpp src/signing/uPdfVerify.cpp
  src/tools/uDocLevel.cpp src/tools/uDocMerge.cpp src/tools/uDocTargets.cpp)
foreach(_file IN LISTS _korvane_qpdf_users)
  get_filename_component(_dir ${CMAKE_SOURCE_DIR}/${_file} DIRECTORY)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${_file} DIRECTORY ${_dir} PROPERTIES COMPILE_OPTIONS -std=c++17)
endforeach()

# Instruments a library of the program for coverage and the sanitizers, so
# that the fuzzer sees into it.
function(korvane_fuzz_instrument library)
  target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endfunction()

# A libFuzzer target of sources, linked with libraries.
function(korvane_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()
