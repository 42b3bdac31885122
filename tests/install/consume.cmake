include(${CMAKE_CURRENT_LIST_DIR}/step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

# Every installed header must compile on its own, with only the installed tree behind it.
file(GLOB headers RELATIVE ${PREFIX}/include ${PREFIX}/include/*/*.h)
foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} name)
    file(WRITE ${WORK_DIR}/headers/${name}.cpp "#include <${header}>\n")
endforeach()

step(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -DHEADER_DIR=${WORK_DIR}/headers -B ${WORK_DIR}/build -G ${GENERATOR}
     -DCMAKE_PREFIX_PATH=${PREFIX} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{HOME} ${WORK_DIR}/home)
step(${WORK_DIR}/build/consumer)
set(ENV{QPEDIR} ${PREFIX})
step(${WORK_DIR}/build/resources)
