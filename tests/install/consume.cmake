# Runs one step and stops the test when it fails.
function(step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN}\n${out}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Every installed header must compile on its own, with only the installed tree behind it.
file(GLOB headers RELATIVE ${prefix}/include ${prefix}/include/*/*.h)
foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} name)
    file(WRITE ${WORK_DIR}/headers/${name}.cpp "#include <${header}>\n")
endforeach()

step(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -DHEADER_DIR=${WORK_DIR}/headers -B ${WORK_DIR}/build -G ${GENERATOR}
     -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{HOME} ${WORK_DIR}/home)
step(${WORK_DIR}/build/consumer)
set(ENV{QPEDIR} ${prefix})
step(${WORK_DIR}/build/resources)
