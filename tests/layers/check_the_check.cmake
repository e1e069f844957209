cmake_minimum_required(VERSION 3.22)
# Runs the include check on a small tree with known wrong includes: it must fail and name
# each of them, and only them.
execute_process(COMMAND ${CMAKE_COMMAND} -DKELMORA_SOURCE_DIR=${FIXTURE} -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the include check passed a tree with wrong includes:\n${out}")
endif()
set(expected
  "src/storage/wrong.cpp: includes \"maintenance/key_builder.h\" (storage may not use maintenance/)"
  "src/common/qt_inside.h: includes <QString> (only ui/ includes Qt)"
  "src/gadgets: a folder without a place in cmake/KelmoraLayers.cmake"
  "app/kelmora-cli/cmd_wrong.cpp: includes \"support/faulty_file_system.h\" (app/kelmora-cli may not use support/)"
  "app/kelmora-cli/cmd_wrong.cpp: includes \"ui/main_window.h\" (app/kelmora-cli may not use ui/)"
  "app/kelmora-cli/cmd_wrong.cpp: includes \"storage/row_write.h\" (app/kelmora-cli reaches storage/row_write.h only through commands/)"
  "app/kelmora-cli/cmd_wrong.cpp: includes \"maintenance/create_table.h\" (app/kelmora-cli reaches maintenance/ only through commands/)")
foreach(line IN LISTS expected)
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the include check did not report: ${line}\nit said:\n${out}")
  endif()
endforeach()
# Allowed includes are not reported.
foreach(file "src/platform/fine.cpp" "storage/session.h" "common/text.h" "\"cli.h\"" "commands/record_commands.h")
  string(FIND "${out}" "${file}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the include check reported an allowed include (${file}):\n${out}")
  endif()
endforeach()
