# `cmake -D INPUTS=FILES -D OUTPUT=FILE [-D GROFF=PROGRAM] -P windows_text.cmake`
# writes OUTPUT as Windows text: the INPUTS one after the other, a manual
# page (*.1) as groff formats it for a plain text console, every line end
# CR LF.
set(text "")
foreach(input IN LISTS INPUTS)
  if(input MATCHES "\\.1$")
    execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=78n -rHY=0 ${input}
                    OUTPUT_VARIABLE part RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "groff could not format ${input}")
    endif()
    string(APPEND text "\n\n")
  else()
    file(READ ${input} part)
  endif()
  string(APPEND text "${part}")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
