# Runs the meter trace (under EMULATOR, for a cross build) and compares the
# SHA-256 of its output with EXPECTED, the one every target prints.
#   cmake [-DEMULATOR=...] -DTRACE=<velmoran_meter_trace> -DEXPECTED=<sha256> -P check_meter_trace_digest.cmake
execute_process(COMMAND ${EMULATOR} ${TRACE}
  OUTPUT_VARIABLE trace RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TRACE} failed: ${status}")
endif()
string(SHA256 digest "${trace}")
string(REGEX MATCHALL "\n" lines "${trace}")
list(LENGTH lines line_count)
if(NOT digest STREQUAL EXPECTED)
  string(SUBSTRING "${trace}" 0 400 head)
  message(FATAL_ERROR "the meter trace's ${line_count} lines have the digest ${digest}, not ${EXPECTED}; it begins:\n${head}")
endif()
message(STATUS "${line_count} lines, digest ${digest}: the recorded rate bits and labels")
