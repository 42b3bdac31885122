# The postal dictionary writer and the national code list reader, shared by the postal tests and
# benchmark; not installed.
if(NOT TARGET ozpostaldictionary)
    add_library(ozpostaldictionary STATIC
        ${CMAKE_CURRENT_LIST_DIR}/postaldictionary.h ${CMAKE_CURRENT_LIST_DIR}/postaldictionary.cpp
        ${CMAKE_CURRENT_LIST_DIR}/postalnationallist.h ${CMAKE_CURRENT_LIST_DIR}/postalnationallist.cpp
    )
    target_include_directories(ozpostaldictionary PUBLIC ${CMAKE_CURRENT_LIST_DIR}
        PRIVATE ${PROJECT_SOURCE_DIR}/lib/postal)
    # The engine's notation table gives the index keys the form a normalized address has.
    # It reaches the engine's internals: the programs that link it are marked OZ_INTERNAL.
    target_link_libraries(ozpostaldictionary PUBLIC Qt6::Core)
    oz_link_our_libraries(ozpostaldictionary PUBLIC oz)
endif()
