# Included by the Emscripten build of this project (web/CMakeLists.txt
# starts it). Node's programs read and write the real files, with the wasm
# inside the script: Node 18 and later cannot load it from beside it. The
# page's modules run in a Web Worker, take one run each, and read the
# input from blocks the page hands over as they come: a read that must
# wait for one sleeps through Asyncify (page_library.js), and main's
# status comes when it returns (page_post.js). Their code lies beside them;
# the engine script carries it.
# The link optimizes as well: it generates the code of the whole program
# and shrinks it. Binaryen would inline every function that has one caller,
# the conversion of a record too, into the run's one call; but V8 (Node,
# Chromium) starts each function in quick code and optimizes it for its
# next call, never for the one running. Kept a function of its own, called
# once a record, it runs optimized from the first few records on.
set(wasm_common -O3 -sALLOW_MEMORY_GROWTH=1
    -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=20)
target_link_options(molken PRIVATE ${wasm_common} -sSINGLE_FILE=1 -sNODERAWFS=1 -sENVIRONMENT=node)
target_link_options(flombic PRIVATE ${wasm_common} -sSINGLE_FILE=1 -sNODERAWFS=1 -sENVIRONMENT=node)

set(web_dir ${PROJECT_SOURCE_DIR}/web)
set(page_options ${wasm_common} -sENVIRONMENT=worker -sMODULARIZE=1 -sINVOKE_RUN=0
    -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 "-sASYNCIFY_IMPORTS=['fd_read']"
    --js-library ${web_dir}/page_library.js --post-js ${web_dir}/page_post.js
    "-sEXPORTED_FUNCTIONS=['_main','_page_report']"
    "-sEXPORTED_RUNTIME_METHODS=['callMain','FS']")
foreach(program IN ITEMS molken flombic)
  if(program STREQUAL molken)
    set(library marker_conversion)
    set(header marker_conversion.h)
    set(factory createMolken)
  else()
    set(library bracket_conversion)
    set(header bracket_conversion.h)
    set(factory createFlombic)
  endif()
  add_executable(${program}_page ${web_dir}/page_main.cc)
  target_compile_definitions(${program}_page PRIVATE PAGE_PROGRAM=${program} PAGE_PROGRAM_HEADER="${header}")
  target_link_libraries(${program}_page PRIVATE ${library} converter_warnings)
  target_link_options(${program}_page PRIVATE ${page_options} -sEXPORT_NAME=${factory})
  set_property(TARGET ${program}_page APPEND PROPERTY LINK_DEPENDS
               ${web_dir}/page_library.js ${web_dir}/page_post.js)
endforeach()
# The unit tests in WebAssembly too, under Node: the frame with 32-bit
# sizes and the byte routines' vector path as WebAssembly runs it. Not those
# of the chunked run and the read-ahead, which need threads this build
# does not have.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  set(test_dir ${PROJECT_SOURCE_DIR}/tests)
  add_executable(unit_tests
    ${test_dir}/byte_chunks_test.cc
    ${test_dir}/console_gate_test.cc
    ${test_dir}/console_text_test.cc
    ${test_dir}/fields_test.cc
    ${test_dir}/katakana_test.cc
    ${test_dir}/line_reader_test.cc
    ${test_dir}/output_stream_test.cc
    ${test_dir}/wide_text_test.cc
    ${test_dir}/marker_conversion_test.cc
    ${test_dir}/bracket_conversion_test.cc)
  target_link_libraries(unit_tests PRIVATE marker_conversion bracket_conversion gtest_main converter_warnings)
  # Binaryen's dead-code pass, at -O2 and above, cannot read the whole
  # test program as LLVM 14 makes it.
  target_link_options(unit_tests PRIVATE -O1 -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1 -sNODERAWFS=1
                      -sENVIRONMENT=node)
endif()
