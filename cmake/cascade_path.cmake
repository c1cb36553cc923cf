# Where the face cascade lies below the folder that holds its tree, named
# once for the whole project. The build bakes it into the programs and
# copies and installs the cascade there; scripts ask for it with
#   cmake -P cmake/cascade_path.cmake
# which prints it on stdout.
set(VELMORA_CASCADE_SUBPATH "OpenCV-2.2.0/data/haarcascades/haarcascade_frontalface_alt.xml")

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${VELMORA_CASCADE_SUBPATH}")
endif()
