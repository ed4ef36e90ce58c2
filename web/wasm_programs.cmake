# Included by the Emscripten build of this project (web/CMakeLists.txt
# starts it). Node's programs read and write the real files, with the wasm
# inside the script: Node 18 and later cannot load it from beside it. The
# page's modules run in a Web Worker, read the chosen File where it lies
# (WORKERFS) and take one run each.
# The link optimizes as well: it generates the code of the whole program
# and shrinks it.
set(wasm_common -O3 -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1)
target_link_options(molken PRIVATE ${wasm_common} -sNODERAWFS=1 -sENVIRONMENT=node)
target_link_options(flombic PRIVATE ${wasm_common} -sNODERAWFS=1 -sENVIRONMENT=node)

set(page_options ${wasm_common} -sENVIRONMENT=worker -sMODULARIZE=1 -sINVOKE_RUN=0
    -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1 -lworkerfs.js
    "-sEXPORTED_RUNTIME_METHODS=['callMain','FS']")
add_executable(molken_page ${PROJECT_SOURCE_DIR}/marker_converter/main.cc)
target_link_libraries(molken_page PRIVATE marker_conversion converter_warnings)
target_link_options(molken_page PRIVATE ${page_options} -sEXPORT_NAME=createMolken)
add_executable(flombic_page ${PROJECT_SOURCE_DIR}/bracket_converter/main.cc)
target_link_libraries(flombic_page PRIVATE bracket_conversion converter_warnings)
target_link_options(flombic_page PRIVATE ${page_options} -sEXPORT_NAME=createFlombic)
