# Included by the Emscripten build of this project (web/CMakeLists.txt
# starts it). Node's programs read and write the real files, with the wasm
# inside the script: Node 18 and later cannot load it from beside it. The
# page's modules run in a Web Worker, take one run each, and read the
# input from blocks the page hands over as they come: a read that must
# wait for one sleeps through Asyncify (page_library.js), and main's
# status comes when it returns (page_post.js). Their code lies beside them,
# for the engine script to carry. Each also tells the page about its run
# (page_main.cc) and looks at a file's first bytes for the page's warnings
# (page_look.cc).
# The link optimizes as well: it generates the code of the whole program
# and shrinks it. Binaryen would inline every function that has one caller,
# the conversion of a record too, into the run's one call; but V8 (Node,
# Chromium) starts each function in quick code and optimizes it for its
# next call, never for the one running. Kept a function of its own, called
# once a record, it runs optimized from the first few records on.
set(wasm_common -O3 -sALLOW_MEMORY_GROWTH=1
    -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=20)
set(web_dir ${PROJECT_SOURCE_DIR}/web)
set(page_options ${wasm_common} -sENVIRONMENT=worker -sMODULARIZE=1 -sINVOKE_RUN=0
    -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 "-sASYNCIFY_IMPORTS=['fd_read']"
    --js-library ${web_dir}/page_library.js --post-js ${web_dir}/page_post.js
    "-sEXPORTED_RUNTIME_METHODS=['callMain','FS']"
    "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free','_page_look','_page_report']")
set(page_sources ${web_dir}/page_main.cc ${web_dir}/page_look.cc)

# The program `name` for Node, and name_page beside it: the same program,
# with the look at a file by its conversion's field marks, as the page's
# module createName.
function(add_wasm_variants name conversion)
  target_link_options(${name} PRIVATE ${wasm_common} -sSINGLE_FILE=1 -sNODERAWFS=1 -sENVIRONMENT=node
                      --pre-js ${PROJECT_SOURCE_DIR}/web/node_environment.js)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/node_environment.js)
  get_target_property(libraries ${name} LINK_LIBRARIES)
  add_executable(${name}_page ${page_sources})
  target_link_libraries(${name}_page PRIVATE ${libraries})
  target_compile_definitions(${name}_page PRIVATE PAGE_CONVERSION_HEADER="${conversion}.h" PAGE_PROGRAM=${name}
                             PAGE_FIELD_MARKS=${name}::FIELD_MARKS)
  string(SUBSTRING ${name} 0 1 initial)
  string(TOUPPER ${initial} initial)
  string(SUBSTRING ${name} 1 -1 rest)
  target_link_options(${name}_page PRIVATE ${page_options} -sEXPORT_NAME=create${initial}${rest})
  set_property(TARGET ${name}_page APPEND PROPERTY LINK_DEPENDS ${web_dir}/page_library.js ${web_dir}/page_post.js)
endfunction()
