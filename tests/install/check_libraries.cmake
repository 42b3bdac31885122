# Checks what the shared libraries show their users. Run with NM, READELF, LIBRARIES (the library
# files), PDTM (libpdtm's file) and DIRS_FILES (files holding the include folders each library
# gives its users, as the build evaluated them), SOURCE_DIR and BINARY_DIR (the trees).
set(faults "")

# Only the public API is exported: nothing of a private class (XPrivate) or of the record store's
# internals (namespace pdtm). The record store's interface is C: it exports no C++ name at all,
# neither the platform layer's writer and opener it holds (libqpe and libqtext alone export them)
# nor standard templates instantiated over its types.
foreach(library ${LIBRARIES})
    set(pattern "[A-Za-z0-9_]Private::|for [A-Za-z0-9_:]*Private\n|[^A-Za-z0-9_]pdtm::")
    if(library STREQUAL "${PDTM}")
        set(pattern "::")
    endif()
    execute_process(COMMAND ${NM} -DC --defined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${library}")
    endif()
    # Qt's own namespace QtPrivate is no class of ours.
    string(REPLACE "QtPrivate::" "Qt::" symbols "${symbols}")
    string(REGEX MATCHALL "[^\n]*(${pattern})[^\n]*" internal "${symbols}\n")
    foreach(symbol ${internal})
        string(STRIP "${symbol}" symbol)
        string(APPEND faults "${library} exports ${symbol}\n")
    endforeach()
endforeach()

# The record store needs no widget layer.
execute_process(COMMAND ${READELF} -d ${PDTM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${PDTM}")
endif()
string(REGEX MATCHALL "\\[(libqpe|libqtext|libQt6Widgets|libQt6Gui|libQt6DBus)[^]]*\\]" needed "${dynamic}")
foreach(library ${needed})
    string(APPEND faults "${PDTM} needs ${library}\n")
endforeach()

# A user's include folders hold no private header of ours.
foreach(dirs_file ${DIRS_FILES})
    file(STRINGS ${dirs_file} dirs)
    foreach(dir ${dirs})
        if(dir MATCHES "^(${SOURCE_DIR}|${BINARY_DIR})/")
            file(GLOB private ${dir}/*_p.h ${dir}/*/*_p.h)
            foreach(header ${private})
                string(APPEND faults "${dirs_file}: ${header} is on a user's include path\n")
            endforeach()
        endif()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "${faults}")
endif()
