# The fonts of the UI core: FreeType for rasterising, and the TrueType faces that
# EmbeddedFonts.cpp compiles into the program. Included by ui/core/CMakeLists.txt right after
# kestrova_library, so ${KESTROVA_TARGET} is the UI core library.
#
# The faces are never committed. They come from packages the scripts install: Roboto from
# Debian's fonts-roboto-unhinted and DejaVu Sans from fonts-dejavu-core (scripts/deps),
# Oswald and Orbitron from the npm registry into a cache folder (scripts/fonts). A folder
# named by KESTROVA_FONT_DIR is searched before all others, so a machine without those
# packages can point the build at copies of the same files.

find_package(Freetype REQUIRED)
target_link_libraries(${KESTROVA_TARGET} PRIVATE Freetype::Freetype)

set(KESTROVA_FONT_DIR "" CACHE PATH "A folder searched first for the embedded .ttf files")

if(DEFINED ENV{KESTROVA_FONT_CACHE} AND NOT "$ENV{KESTROVA_FONT_CACHE}" STREQUAL "")
    set(kestrova_font_cache "$ENV{KESTROVA_FONT_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(kestrova_font_cache "$ENV{XDG_CACHE_HOME}/kestrova-fonts")
else()
    set(kestrova_font_cache "$ENV{HOME}/.cache/kestrova-fonts")
endif()
set(kestrova_npm_fonts "${kestrova_font_cache}/node_modules/@expo-google-fonts")

set(kestrova_font_folders
    /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
    /usr/share/fonts/truetype/roboto/unhinted
    /usr/share/fonts/truetype/dejavu
    "${kestrova_npm_fonts}/oswald/700Bold"
    "${kestrova_npm_fonts}/orbitron/700Bold"
)
if(KESTROVA_FONT_DIR)
    list(PREPEND kestrova_font_folders "${KESTROVA_FONT_DIR}")
endif()

# Each row: the macro EmbeddedFonts.cpp reads, the file name, where the file comes from.
set(kestrova_fonts
    "KESTROVA_FONT_ROBOTO_REGULAR|Roboto-Regular.ttf|fonts-roboto-unhinted (scripts/deps)"
    "KESTROVA_FONT_ROBOTO_ITALIC|Roboto-Italic.ttf|fonts-roboto-unhinted (scripts/deps)"
    "KESTROVA_FONT_ROBOTO_BOLD|Roboto-Bold.ttf|fonts-roboto-unhinted (scripts/deps)"
    "KESTROVA_FONT_ROBOTO_BOLD_ITALIC|Roboto-BoldItalic.ttf|fonts-roboto-unhinted (scripts/deps)"
    "KESTROVA_FONT_ROBOTO_MEDIUM|Roboto-Medium.ttf|fonts-roboto-unhinted (scripts/deps)"
    "KESTROVA_FONT_ROBOTO_MEDIUM_ITALIC|Roboto-MediumItalic.ttf|fonts-roboto-unhinted (scripts/deps)"
    "KESTROVA_FONT_ROBOTO_LIGHT|Roboto-Light.ttf|fonts-roboto-unhinted (scripts/deps)"
    "KESTROVA_FONT_ROBOTO_LIGHT_ITALIC|Roboto-LightItalic.ttf|fonts-roboto-unhinted (scripts/deps)"
    "KESTROVA_FONT_TITLE_BOLD|Orbitron_700Bold.ttf|npm @expo-google-fonts/orbitron (scripts/fonts)"
    "KESTROVA_FONT_OSWALD_BOLD|Oswald_700Bold.ttf|npm @expo-google-fonts/oswald (scripts/fonts)"
    "KESTROVA_FONT_SYMBOLS|DejaVuSans.ttf|fonts-dejavu-core (scripts/deps)"
)

set(kestrova_font_definitions)
set(kestrova_font_files)
foreach(row IN LISTS kestrova_fonts)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 macro)
    list(GET fields 1 file)
    list(GET fields 2 origin)
    set(found "")
    foreach(folder IN LISTS kestrova_font_folders)
        if(EXISTS "${folder}/${file}")
            set(found "${folder}/${file}")
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR
            "The font ${file} was not found. It comes from ${origin}: run scripts/fonts and "
            "scripts/deps, or set KESTROVA_FONT_DIR to a folder that holds it. Searched: "
            "${kestrova_font_folders}")
    endif()
    # The path ends up inside an assembler string.
    if(found MATCHES "[\"\\\\\n]")
        message(FATAL_ERROR "The font path ${found} holds a quote, backslash or line break")
    endif()
    list(APPEND kestrova_font_definitions "${macro}=\"${found}\"")
    list(APPEND kestrova_font_files "${found}")
endforeach()

set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/EmbeddedFonts.cpp PROPERTIES
    COMPILE_DEFINITIONS "${kestrova_font_definitions}"
    OBJECT_DEPENDS "${kestrova_font_files}")
