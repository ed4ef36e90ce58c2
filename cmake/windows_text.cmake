# `cmake -D INPUTS=FILES -D OUTPUT=FILE -P windows_text.cmake` writes OUTPUT
# as Windows text: the INPUTS one after the other, every line end CR LF.
set(text "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} part)
  string(APPEND text "${part}")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
