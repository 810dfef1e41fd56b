# Compares the import table of a PE image, as objdump -p prints it, with a
# list of "LIBRARY Function" lines. Library names compare without regard to
# case, as Windows looks them up.
#   cmake -DOBJDUMP=... -DIMAGE=... -DEXPECTED=... -P check_import_table.cmake
foreach(variable OBJDUMP IMAGE EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_import_table: ${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${IMAGE}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${IMAGE} failed (${result}): ${errors}")
endif()

# Inside the import section, each library starts with "DLL Name: X.dll" and
# each function is a line "<hint-address> <hint> <name>"; a blank line ends
# the library. Any other line in a library (an import by ordinal) counts as
# an unexpected import.
string(REPLACE ";" "\\;" dump "${dump}")
string(REGEX REPLACE "\r?\n" ";" lines "${dump}")
set(actual "")
set(library "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: ([^ \t]+)[ \t]*$")
    string(TOUPPER "${CMAKE_MATCH_1}" library)
  elseif(library AND line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_@]*)[ \t]*$")
    list(APPEND actual "${library} ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[ \t]*$")
    set(library "")
  elseif(library AND NOT line MATCHES "^[ \t]*vma:")
    # An import by ordinal, or anything else this check cannot name.
    string(STRIP "${line}" entry)
    list(APPEND actual "${library} [${entry}]")
  endif()
endforeach()

file(STRINGS "${EXPECTED}" expected_lines REGEX "^[^#]")
set(expected "")
foreach(line IN LISTS expected_lines)
  if(line MATCHES "^([^ ]+) ([^ ]+)$")
    string(TOUPPER "${CMAKE_MATCH_1}" expected_library)
    list(APPEND expected "${expected_library} ${CMAKE_MATCH_2}")
  endif()
endforeach()

set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(unexpected ${actual})
list(REMOVE_ITEM unexpected ${expected})
set(duplicates ${actual})
list(REMOVE_DUPLICATES duplicates)
list(LENGTH actual actual_count)
list(LENGTH duplicates distinct_count)

if(missing OR unexpected OR NOT actual_count EQUAL distinct_count)
  list(JOIN missing "\n  " missing_text)
  list(JOIN unexpected "\n  " unexpected_text)
  message(FATAL_ERROR "import table of ${IMAGE} differs from ${EXPECTED}\n"
    "missing:\n  ${missing_text}\nunexpected:\n  ${unexpected_text}\n"
    "(${actual_count} imports, ${distinct_count} distinct)")
endif()
list(LENGTH expected expected_count)
message(STATUS "import table of ${IMAGE}: the ${expected_count} expected functions, nothing else")
