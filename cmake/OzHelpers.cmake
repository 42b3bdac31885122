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

# The build tree's include root: links to the public headers only, laid out as an installed copy
# has them (oz/, qpe/, qtext/, pdtm/), so a user in the tree sees no private header. Made afresh
# at every configure, so a header that went leaves no link behind.
set(OZ_BUILD_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
file(REMOVE_RECURSE ${OZ_BUILD_INCLUDE_DIR})

# oz_component_export(<library> <variable>): the export set of <library>'s component of the package
# (OzPdtmTargets for pdtm), which is also the name of its installed targets file.
function(oz_component_export target variable)
    string(SUBSTRING ${target} 0 1 first)
    string(SUBSTRING ${target} 1 -1 rest)
    string(TOUPPER ${first} first)
    set(${variable} Oz${first}${rest}Targets PARENT_SCOPE)
endfunction()

# Installs and exports a shared library of the platform layer or liboz, a component of the package
# of the same name; its public headers live under <its source dir>/<prefix>/ and install into
# include/<prefix>. Export a library after those it links.
function(oz_export_library target)
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    oz_component_export(${target} export_set)
    install(TARGETS ${target} EXPORT ${export_set}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY OZ_COMPONENTS ${target})
endfunction()

# oz_install_components(<variable> <destination>): installs the targets file of every component
# into <destination> and sets <variable> to the lines of the package file that tell, for each
# component, the Qt modules its library links (the shared library needs them at run time, its
# users' links too) and the components it links. Call it after the last link of the exported
# libraries.
function(oz_install_components variable destination)
    get_property(components GLOBAL PROPERTY OZ_COMPONENTS)
    set(exported "")
    list(JOIN components " " listed)
    set(lines "set(_Oz_components ${listed})\n")
    foreach(component ${components})
        get_target_property(links ${component} LINK_LIBRARIES)
        get_target_property(interface ${component} INTERFACE_LINK_LIBRARIES)
        if(NOT links)
            set(links "")
        endif()
        if(NOT interface)
            set(interface "")
        endif()
        set(qt "")
        set(uses "")
        foreach(lib ${links} ${interface})
            if(lib MATCHES "^Qt6?::(.+)$")
                list(APPEND qt ${CMAKE_MATCH_1})
            elseif(lib IN_LIST components)
                if(NOT lib IN_LIST exported)
                    message(FATAL_ERROR "${component} links ${lib}, which is exported after it")
                endif()
                list(APPEND uses ${lib})
            elseif(lib IN_LIST interface AND NOT lib MATCHES "^::@")
                # The package file finds Qt and its own components only.
                message(FATAL_ERROR "${component} gives its users ${lib}, which the Oz package does not find")
            endif()
        endforeach()
        list(REMOVE_DUPLICATES qt)
        list(REMOVE_DUPLICATES uses)
        oz_component_export(${component} export_set)
        install(EXPORT ${export_set} NAMESPACE Oz:: DESTINATION ${destination})
        list(JOIN qt " " qt)
        list(JOIN uses " " uses)
        string(APPEND lines "set(_Oz_${component}_qt ${qt})\n" "set(_Oz_${component}_uses ${uses})\n"
            "set(_Oz_${component}_file ${export_set}.cmake)\n")
        list(APPEND exported ${component})
    endforeach()
    set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

# oz_add_public_headers([<library>]): the public headers of <library> (oz unless named) are the
# headers of the current folder's <library>/ sub-folder. Links them into the build tree's include
# root, which the library's users get; the current folder, with its private headers, stays the
# library's own (and its internal target's). Installs them into include/<library>. Each
# lib/<area>/CMakeLists.txt calls it for liboz, each platform library for itself.
function(oz_add_public_headers)
    set(target oz)
    if(ARGC GREATER 0)
        set(target ${ARGV0})
    endif()
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${target}
        ${CMAKE_CURRENT_SOURCE_DIR}/${target}/*.h)
    file(MAKE_DIRECTORY ${OZ_BUILD_INCLUDE_DIR}/${target})
    foreach(header ${headers})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${target}/${header}
            ${OZ_BUILD_INCLUDE_DIR}/${target}/${header} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${OZ_BUILD_INCLUDE_DIR}>
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${target}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${target}
        FILES_MATCHING PATTERN "*.h")
endfunction()

# oz_add_core_library(<name> <build macro> <sources...>): a static library of the sources that
# need Qt Core only, built as part of the shared library whose export macro <build macro> switches
# on. That library takes in its objects and exports them; libpdtm links it with its symbols hidden,
# so the record store needs no widget layer. Its users see the build tree's include root. Not
# installed.
function(oz_add_core_library name macro)
    add_library(${name} STATIC ${ARGN})
    target_compile_definitions(${name} PRIVATE ${macro})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${OZ_BUILD_INCLUDE_DIR}>)
    target_link_libraries(${name} PUBLIC Qt6::Core)
    oz_add_internal_library(${name})
endfunction()

# oz_add_internal_library(<library> [WITH <targets...>]): <library>_internal, the objects <library>
# is built from, with its private headers on the path and its dependencies' internal targets in
# place of them (and those of the WITH targets, whose objects <library> takes in). The tests and
# the tools that reach internals link it: they get every symbol the library hides from its users,
# without the shared library being loaded as well. Never installed. Call it after the last change
# to the library's links and include folders.
function(oz_add_internal_library target)
    cmake_parse_arguments(ARG "" "" "WITH" ${ARGN})
    add_library(${target}_internal INTERFACE)
    get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
    if(dirs)
        target_include_directories(${target}_internal INTERFACE ${dirs})
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT libs)
        set(libs)
    endif()
    set(internal_libs)
    foreach(lib ${libs} ${ARG_WITH})
        if(TARGET ${lib}_internal)
            list(APPEND internal_libs ${lib}_internal)
        else()
            list(APPEND internal_libs ${lib})
        endif()
    endforeach()
    target_link_libraries(${target}_internal INTERFACE $<TARGET_OBJECTS:${target}> ${internal_libs})
endfunction()

# oz_link_our_libraries(<target> <scope> <libraries...>): links our libraries (oz, qpe, qtext,
# pdtm) in the form the program that ends up holding them takes: their internal targets in a
# program marked OZ_INTERNAL (the tests, the tools that reach internals), the shared libraries in
# any other. For the static helpers both kinds of program link, so each holds one copy of a library.
function(oz_link_our_libraries target scope)
    foreach(lib ${ARGN})
        target_link_libraries(${target} ${scope} "$<IF:$<BOOL:$<TARGET_PROPERTY:OZ_INTERNAL>>,${lib}_internal,${lib}>")
    endforeach()
endfunction()

# oz_add_test_module(<name> <target>): a module of <target>'s objects (a plug-in, or an OBJECT
# library of a test plug-in's sources) that links what <target> links except our libraries. The
# test program that loads it exports its symbols (ENABLE_EXPORTS) and gives it the copy of our
# libraries it holds: a plug-in that linked the shared ones would bring a second copy into the
# process, with its own singletons and meta-objects.
function(oz_add_test_module name target)
    add_library(${name} MODULE $<TARGET_OBJECTS:${target}>)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT libs)
        return()
    endif()
    foreach(lib ${libs})
        if(NOT TARGET ${lib}_internal)
            target_link_libraries(${name} PRIVATE ${lib})
        endif()
    endforeach()
endfunction()
