# The editor's folders depend one way only: editor/app (the editor object and its pages) uses
# editor/screen (the main screen), which uses editor/options (the option tabs), which use
# editor/harmony and editor/phrase. A lower folder that includes a header of a higher one, or
# whose CMakeLists.txt links a higher one's library, brings back the circle the folders were
# cut to end: this script fails, naming every such line.
#
#   cmake -DSOURCE_DIR=<tree> -P EditorRooms.cmake
#
# What a lower folder needs of a higher one it gets through an interface declared in the lower
# folder (OptionTabsOwner, MainScreenOwner) that the higher one implements.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "EditorRooms.cmake: give the tree to check as -DSOURCE_DIR=<folder>")
endif()

# Lowest first; each folder may use those before it, never those after it.
set(rooms editor/phrase editor/harmony editor/options editor/screen editor/app)

set(faults "")
set(checked 0)
list(LENGTH rooms count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    list(GET rooms ${index} room)
    set(higher "")
    math(EXPR next "${index} + 1")
    if(next LESS_EQUAL last)
        foreach(above RANGE ${next} ${last})
            list(GET rooms ${above} name)
            list(APPEND higher ${name})
        endforeach()
    endif()
    if(NOT higher OR NOT IS_DIRECTORY ${SOURCE_DIR}/${room})
        continue()
    endif()

    file(GLOB_RECURSE sources LIST_DIRECTORIES false
        ${SOURCE_DIR}/${room}/*.h ${SOURCE_DIR}/${room}/*.cpp)
    foreach(source IN LISTS sources)
        math(EXPR checked "${checked} + 1")
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        get_filename_component(folder ${source} DIRECTORY)
        file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1"
                included "${line}")
            # A path from the top of the tree as the targets give it, else one relative to
            # the including file.
            set(resolved ${included})
            if(NOT EXISTS ${SOURCE_DIR}/${included} AND EXISTS ${folder}/${included})
                cmake_path(ABSOLUTE_PATH included BASE_DIRECTORY ${folder} NORMALIZE
                    OUTPUT_VARIABLE absolute)
                file(RELATIVE_PATH resolved ${SOURCE_DIR} ${absolute})
            endif()
            foreach(name IN LISTS higher)
                string(FIND "${resolved}" "${name}/" at)
                if(at EQUAL 0)
                    list(APPEND faults "${shown} includes ${included} (${name} is above ${room})")
                endif()
            endforeach()
        endforeach()
    endforeach()

    if(EXISTS ${SOURCE_DIR}/${room}/CMakeLists.txt)
        file(READ ${SOURCE_DIR}/${room}/CMakeLists.txt lists)
        foreach(name IN LISTS higher)
            string(REPLACE "/" "_" target "kestrova_${name}")
            string(REGEX MATCH "(^|[^a-z_])${target}([^a-z_]|$)" found "${lists}")
            if(found)
                list(APPEND faults
                    "${room}/CMakeLists.txt links ${target} (${name} is above ${room})")
            endif()
        endforeach()
    endif()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "the editor's folders depend one way only; these reach up:\n  ${text}")
endif()
if(checked EQUAL 0)
    message(FATAL_ERROR "EditorRooms.cmake: no editor sources under ${SOURCE_DIR}")
endif()
message(STATUS "${checked} editor sources checked: no folder reaches up")
