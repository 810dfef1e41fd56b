# Fails when a file is larger than a limit.
#   cmake -DFILE=... -DLIMIT=<bytes> -P check_file_size.cmake
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} does not exist")
endif()
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, more than the limit of ${LIMIT}")
endif()
message(STATUS "${FILE} is ${size} bytes (limit ${LIMIT})")
