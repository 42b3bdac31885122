# Adds <parent>/<name> when that folder has a CMakeLists.txt.
function(oz_add_optional_subdirectories parent)
    foreach(name ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/${name}/CMakeLists.txt)
            add_subdirectory(${parent}/${name})
        endif()
    endforeach()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order.
function(oz_add_all_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# Installs and exports a shared library of the platform layer or liboz; its public
# headers live under <its source dir>/<prefix>/ and install into include/<prefix>.
function(oz_export_library target)
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    install(TARGETS ${target} EXPORT OzTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Makes the public headers of a liboz area (the headers in its oz/ folder) visible to
# liboz's users and installs them into include/oz. Called from each lib/<area>/CMakeLists.txt.
function(oz_add_public_headers)
    target_include_directories(oz PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/oz/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/oz
        FILES_MATCHING PATTERN "*.h")
endfunction()
