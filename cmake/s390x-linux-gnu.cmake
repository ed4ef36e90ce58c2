# Cross build for big-endian s390x Linux (g++-s390x-linux-gnu); tests run
# under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
