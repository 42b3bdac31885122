# Asks the installed package (PREFIX) for some of its components: a program of the record store
# alone builds and runs with Qt Core only, each component brings what it links and nothing else,
# and a component the package lacks fails the configure with the package's reason.
include(${CMAKE_CURRENT_LIST_DIR}/step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(configure -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX})

step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer_pdtm -B ${WORK_DIR}/pdtm ${configure}
     "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
step(${CMAKE_COMMAND} --build ${WORK_DIR}/pdtm)
file(MAKE_DIRECTORY ${WORK_DIR}/home ${WORK_DIR}/boxes)
set(ENV{HOME} ${WORK_DIR}/home)
step(${WORK_DIR}/pdtm/consumer_pdtm ${WORK_DIR}/boxes)

step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer_components -B ${WORK_DIR}/components ${configure})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer_unknown -B ${WORK_DIR}/unknown ${configure}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
# CMake wraps the reason it prints.
string(REGEX REPLACE "[ \n]+" " " said "${out}")
string(FIND "${said}" "set Oz_FOUND to FALSE" not_found)
string(FIND "${said}" "Failed to find required Oz component \"nosuch\" (Oz_nosuch_FOUND is FALSE)" reason)
if(result EQUAL 0 OR not_found EQUAL -1 OR reason EQUAL -1)
    message(FATAL_ERROR "asking for a component Oz lacks did not fail as expected:\n${out}")
endif()
