# Helpers that keep every folder's CMakeLists.txt a few lines long.
#
#   kestrova_library(DEPS <libs> [PRIVATE_DEPS <libs>] [SEPARATE <File>...])
#       A static library of every .cpp in the current folder, named after the folder:
#       framework -> kestrova_framework, platform/os -> kestrova_platform_os.
#   kestrova_test_suite(DEPS <libs> [THREADED [<FileTest>...]] [SEPARATE <File>...])
#       tests/<folder>: ONE GoogleTest program, test_<folder> (tests/platform/os ->
#       test_platform_os), of every *Test.cpp there plus the other .cpp files (shared helpers),
#       so every helper in a *Test.cpp lives in an anonymous namespace and every
#       TEST(Suite, Name) is unique across the folder. CTest lists each case on its own. The
#       folder's CMakeLists.txt finds the program's name in ${KESTROVA_TEST_TARGET} (empty when
#       this build has none) for extra sources, definitions or dependencies.
#   kestrova_benchmark_folder(DEPS <libs>)
#       bench/<area>: one Google Benchmark program per .cpp, bench_<area>_<name>.
#
# ThreadSanitizer. A folder whose code has threads, locks or atomics opts in by one word:
#       kestrova_test_suite(DEPS kestrova_song THREADED)
# runs all of its tests under ThreadSanitizer too; THREADED followed by file names
# (THREADED PGlyphCacheTest UIIconsTest) takes only those files. The thread build
# (KESTROVA_SANITIZE=thread) makes a program of exactly those files and nothing else, and
# scripts/test builds the target kestrova_tests there, so it compiles only the libraries they
# link. `grep -r THREADED tests` lists what has opted in.
#
# Flavours (set on the cmake command line; scripts/test uses the first two):
#   KESTROVA_SANITIZE=address,undefined KESTROVA_FUZZ=ON with clang: the test build. The
#       libraries also carry -fsanitize=fuzzer-no-link, and fuzz/<name>.cpp become libFuzzer
#       targets fuzz_<name> (-fsanitize=fuzzer) beside the tests, from the same objects.
#   KESTROVA_SANITIZE=thread: the threaded test programs only (see above).
#   KESTROVA_SANITIZE=address,undefined with gcc, or no sanitizer: a developer's build.
# ccache is used when installed (KESTROVA_CCACHE=OFF turns it off), with the source folder as
# its base folder, so a clone in another folder hits what an earlier build cached; lld links
# when installed.
#
# Unity builds (KESTROVA_UNITY, on unless turned off). Every library and test program compiles
# its sources KESTROVA_UNITY_BATCH at a time, each batch one translation unit, so the headers
# they share (the standard library, GoogleTest) are read, and their inline functions and
# templates compiled, once per batch rather than once per file: the build takes about half
# the time. The price is that a batch is one file to the compiler, so two files of a folder
# must not both define a file-local name (an anonymous namespace's or a static one) that
# differs, nor one the folder's Private.h already gives. A new file that does gets a more
# telling name for its own, or, where the name is the folder's habit, it is listed after
# SEPARATE (file names without .cpp) and compiles on its own:
#       kestrova_library(DEPS kestrova_framework SEPARATE ChordProgressionDB ScaleDB)
# The batches follow the sorted file list, so a new file moves the boundaries: a folder must
# build as one batch too (-DKESTROVA_UNITY_BATCH=0 -DKESTROVA_TEST_UNITY_BATCH=0), which is how
# the lists were found. The test programs' batches are KESTROVA_TEST_UNITY_BATCH files each.
#
# KESTROVA_WERROR turns every warning of our own code into an error (scripts/test builds with
# it); the libraries' headers come in as system headers and are not held to it.

option(KESTROVA_UNITY "Compile the sources of each target in batches" ON)
set(KESTROVA_UNITY_BATCH 8 CACHE STRING "Sources per unity batch; 0 puts a target in one")
# A test program's batches are twice as large: each batch of tests compiles GoogleTest's and the
# standard library's templates anew (the precompiled header parses them, the batch still
# generates their code), and under the sanitizers that is seconds a batch. A one-batch program
# saves about as much again but makes one edit recompile the whole folder's tests.
set(KESTROVA_TEST_UNITY_BATCH 16 CACHE STRING
    "Sources per unity batch of a test program; 0 puts a program in one")
option(KESTROVA_WERROR "Fail the build on a warning in our own code" OFF)
# Compiler flags for the test programs' own sources only, after the build type's (the last -O
# wins). scripts/test gives -O0 to its g++ build: the tests' code is GoogleTest's macros and
# fixtures, which an optimiser takes two to three times longer over, while the code under test
# keeps the build's optimisation; the libraries, the module and the fuzz targets are not touched.
set(KESTROVA_TEST_CODE_FLAGS "" CACHE STRING "Extra compiler flags for test programs' sources")

set(KESTROVA_WARNINGS -Wall -Wextra -Wno-multichar -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 does not pair a class's destroying delete (DatabaseItem's) with new, and warns at
    # every delete; AddressSanitizer's run checks each pair of new and delete instead.
    list(APPEND KESTROVA_WARNINGS -Wno-mismatched-new-delete)
endif()
if(KESTROVA_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ takes every file of a batch but the first for a header, where a class that uses a
    # type of the anonymous namespace (a test's fixture, say) earns a warning.
    list(APPEND KESTROVA_WARNINGS -Wno-subobject-linkage)
endif()
if(KESTROVA_WERROR)
    list(APPEND KESTROVA_WARNINGS -Werror)
endif()

option(KESTROVA_CCACHE "Compile through ccache when it is installed" ON)
if(KESTROVA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(KESTROVA_CCACHE_PROGRAM ccache)
    if(KESTROVA_CCACHE_PROGRAM)
        # Paths below the source folder reach the compiler relative to the build folder, and the
        # build folder's own path stays out of the hash, so any clone shares the cache.
        set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
            CCACHE_NOHASHDIR=1 ${KESTROVA_CCACHE_PROGRAM})
        set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
        # The test programs' precompiled header (see kestrova_test_pch): ccache cannot see which
        # macros a precompiled header defines or whether it uses __DATE__, and the header is new
        # when the programs' sources compile; only the test programs are cached this loosely
        # (they use neither macro), and g++ must preprocess through the header to be cached.
        # The header itself records its folder, so ccache hashes a digest of its text beside it
        # (<header>.sum) instead, which every clone shares.
        set(KESTROVA_TEST_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
            CCACHE_NOHASHDIR=1 CCACHE_PCH_EXTSUM=1
            CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            ${KESTROVA_CCACHE_PROGRAM})
    endif()
endif()

if(NOT CMAKE_LINKER_TYPE AND NOT CMAKE_EXE_LINKER_FLAGS MATCHES "fuse-ld")
    find_program(KESTROVA_LLD ld.lld)
    if(KESTROVA_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

if(KESTROVA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The fuzz build needs clang: configure with CXX=clang++ CC=clang")
    endif()
    if(NOT KESTROVA_SANITIZE)
        set(KESTROVA_SANITIZE address,undefined)
    endif()
endif()

# Thread-locals are initial-exec everywhere: the module is loaded with dlopen, and the dynamic
# model would have the dynamic linker make a thread's block of them on its first use, a heap
# allocation on the first block of every new audio thread. Initial-exec places them in the
# static block each thread is born with (the module's few bytes fit the room the C library
# keeps for modules loaded later), read at a fixed offset from the thread pointer.
add_compile_options(-ftls-model=initial-exec)

if(KESTROVA_SANITIZE)
    add_compile_options(-fsanitize=${KESTROVA_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KESTROVA_SANITIZE})
    if(KESTROVA_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

function(kestrova_folder_enabled folder result)
    if(NOT KESTROVA_ONLY)
        set(${result} TRUE PARENT_SCOPE)
    elseif(folder IN_LIST KESTROVA_ONLY)
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(kestrova_target_name folder result)
    string(REPLACE "/" "_" name "${folder}")
    set(${result} kestrova_${name} PARENT_SCOPE)
endfunction()

# The batches are files of our own, not CMake's UNITY_BUILD: CMake's name each source by its
# absolute path, and ccache, which makes the paths on a command line relative to its base
# folder but never looks inside a file, then misses every batch in a clone in another folder.
# Ours name a source from the top of the source folder, which every target has on its include
# path; ccache makes that include flag relative, so a batch compiles the same text, and its
# __FILE__ strings read as they do in a file compiled alone, in any clone.
#
# Called once the folder's CMakeLists.txt is done, so that sources added to the target after
# it was made are batched too. A source that includes X11's headers compiles on its own: they
# define macros (None, Status, Bool, Success) that would rename what the later files of its
# batch declare. So do the files marked SKIP_UNITY_BUILD_INCLUSION (the SEPARATE lists), those
# with compile flags of their own, and files generated in the build folder.
function(kestrova_unity_batches target size)
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    get_target_property(includes ${target} INCLUDE_DIRECTORIES)
    set(batched "")
    foreach(entry IN LISTS sources)
        set(source ${entry})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} NORMALIZE ours)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${source} NORMALIZE generated)
        get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
        foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
            get_source_file_property(own ${source} ${property})
            if(own)
                set(alone TRUE) # flags of its own, which a batch would give its neighbours
            endif()
        endforeach()
        if(NOT source MATCHES "\\.cpp$" OR NOT ours OR generated OR alone OR NOT EXISTS ${source})
            continue()
        endif()
        file(STRINGS ${source} x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
        if(NOT x11)
            list(APPEND batched ${source})
        endif()
    endforeach()
    list(LENGTH batched count)
    if(size LESS_EQUAL 0)
        set(size ${count})
    endif()
    set(relative FALSE)
    if(PROJECT_SOURCE_DIR IN_LIST includes)
        set(relative TRUE)
    endif()
    set(files "")
    set(included "")
    set(batch 0)
    set(first 0)
    while(first LESS count)
        math(EXPR last "${first} + ${size} - 1")
        if(last GREATER_EQUAL count)
            math(EXPR last "${count} - 1")
        endif()
        if(last EQUAL first)
            break() # one file left: it compiles as it is
        endif()
        set(content "// Made by cmake/Kestrova.cmake: one batch of ${target}'s sources.\n")
        set(members "")
        foreach(index RANGE ${first} ${last})
            list(GET batched ${index} source)
            list(APPEND members ${source})
            set(name ${source})
            if(relative)
                file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
            endif()
            string(APPEND content "#include \"${name}\"\n")
        endforeach()
        # Written only when the text changes, so that configuring again rebuilds nothing.
        set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.cpp)
        file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
        list(APPEND files ${file})
        list(APPEND included ${members})
        math(EXPR batch "${batch} + 1")
        math(EXPR first "${last} + 1")
    endwhile()
    # The batched files leave the target's own list rather than being marked as headers: a
    # source's properties are its folder's, and another target there may compile it alone.
    set(kept "")
    foreach(entry IN LISTS sources)
        set(source ${entry})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
        if(NOT source IN_LIST included)
            list(APPEND kept ${entry})
        endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${files})
endfunction()

# Batches the sources of `target` (see Unity builds above); the files named after SEPARATE
# (stems, in the current folder) compile on their own.
function(kestrova_unity target)
    cmake_parse_arguments(ARG "" "BATCH" "SEPARATE" ${ARGN})
    if(NOT KESTROVA_UNITY)
        return()
    endif()
    if(NOT DEFINED ARG_BATCH)
        set(ARG_BATCH ${KESTROVA_UNITY_BATCH})
    endif()
    cmake_language(EVAL CODE
        "cmake_language(DEFER CALL kestrova_unity_batches ${target} ${ARG_BATCH})")
    foreach(stem IN LISTS ARG_SEPARATE)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
            file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
            message(FATAL_ERROR "${folder}: SEPARATE names ${stem}, which has no ${stem}.cpp")
        endif()
        set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp PROPERTIES
            SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endfunction()

function(kestrova_library)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SEPARATE" ${ARGN})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    kestrova_target_name(${folder} target)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        # A folder with headers only so far still gives a library to link against.
        set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
        file(WRITE ${empty} "// no sources in ${folder} yet\n")
        set(sources ${empty})
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    kestrova_unity(${target} SEPARATE ${ARG_SEPARATE})
    if(KESTROVA_FUZZ)
        # Coverage for libFuzzer; a test program links it against the sanitizer's own stubs.
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    set_property(GLOBAL APPEND PROPERTY KESTROVA_LIBRARIES ${target})
    set(KESTROVA_TARGET ${target} PARENT_SCOPE)
endfunction()

# The test programs' precompiled header (KESTROVA_TEST_PCH, on unless turned off). Every test
# program reads GoogleTest, GoogleMock and much of the standard library, and instantiates the
# same templates of theirs: about half of what a small test file costs the compiler. One
# header of them is compiled once per build, by kestrova_test_pch (a program of no tests of
# its own, with the test programs' flags and none of their folders' definitions), and every
# test program's sources start from it. Only system headers go in: our own stay each
# source's to include, and a change to one rebuilds what includes it, not every test.
# Whatever a test program adds to the flags must leave the header's valid: more definitions
# and include folders are fine; other optimisation or code generation flags are not (the
# compiler refuses the header, and -Werror makes that an error).
option(KESTROVA_TEST_PCH "Start the test programs' sources from a precompiled header" ON)
set(KESTROVA_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
    <string> <string_view> <thread> <utility> <vector>)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # A source takes the header by -include alone, as with g++ (clang reads <header>.pch in its
    # place): ccache makes that path relative to the source folder, which it does not behind
    # -Xclang, so the command line is the same in every clone.
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

function(kestrova_test_pch target)
    if(KESTROVA_TEST_LAUNCHER)
        set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${KESTROVA_TEST_LAUNCHER})
    endif()
    if(NOT KESTROVA_TEST_PCH)
        return()
    endif()
    if(NOT TARGET kestrova_test_pch)
        set(source ${CMAKE_BINARY_DIR}/tests/kestrova_test_pch.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT
            "// Made by cmake/Kestrova.cmake: the test programs' precompiled header's own program.\n")
        add_executable(kestrova_test_pch EXCLUDE_FROM_ALL ${source})
        target_compile_options(kestrova_test_pch PRIVATE ${KESTROVA_WARNINGS}
            ${KESTROVA_TEST_CODE_FLAGS})
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            # Without it the header records its inputs' times, and ccache refuses it.
            target_compile_options(kestrova_test_pch PRIVATE -Xclang -fno-pch-timestamp)
        endif()
        target_include_directories(kestrova_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(kestrova_test_pch PRIVATE GTest::gtest GTest::gmock
            GTest::gtest_main)
        target_precompile_headers(kestrova_test_pch PRIVATE ${KESTROVA_TEST_PCH_HEADERS})
        if(KESTROVA_TEST_LAUNCHER)
            set_property(TARGET kestrova_test_pch PROPERTY CXX_COMPILER_LAUNCHER
                ${KESTROVA_TEST_LAUNCHER})
            # The digest ccache hashes in place of the header (see KESTROVA_TEST_LAUNCHER).
            set(pch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/kestrova_test_pch.dir/cmake_pch.hxx)
            add_custom_command(OUTPUT ${pch}${CMAKE_PCH_EXTENSION}.sum
                COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DHEADER=${pch}
                    -DSUM=${pch}${CMAKE_PCH_EXTENSION}.sum
                    -P ${PROJECT_SOURCE_DIR}/cmake/TestPchSum.cmake
                DEPENDS ${pch}${CMAKE_PCH_EXTENSION} ${PROJECT_SOURCE_DIR}/cmake/TestPchSum.cmake
                VERBATIM)
            add_custom_target(kestrova_test_pch_sum DEPENDS ${pch}${CMAKE_PCH_EXTENSION}.sum)
            add_dependencies(kestrova_test_pch_sum kestrova_test_pch)
        endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM kestrova_test_pch)
    if(TARGET kestrova_test_pch_sum)
        add_dependencies(${target} kestrova_test_pch_sum)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND KESTROVA_TEST_LAUNCHER)
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
endfunction()

function(kestrova_test_suite)
    cmake_parse_arguments(ARG "" "" "DEPS;THREADED;SEPARATE" ${ARGN})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" name "${folder}")
    set(target test_${name})
    set(KESTROVA_TEST_TARGET "" PARENT_SCOPE)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        list(REMOVE_ITEM helpers ${sources})
    endif()
    if(KESTROVA_SANITIZE MATCHES "thread")
        # Only what opted in: the whole folder (THREADED alone) or the files it names.
        if(ARG_THREADED)
            set(sources "")
            foreach(stem IN LISTS ARG_THREADED)
                if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
                    message(FATAL_ERROR "tests/${folder}: THREADED names ${stem}, which has no "
                        "${stem}.cpp")
                endif()
                list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
            endforeach()
        elseif(NOT "THREADED" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
            return()
        endif()
    endif()
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources} ${helpers})
    target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS} ${KESTROVA_TEST_CODE_FLAGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock
        GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        KESTROVA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
    # The thread build's program takes some files only: a name it lacks is no error there.
    set(separate "")
    foreach(stem IN LISTS ARG_SEPARATE)
        if(${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp IN_LIST sources OR
           ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp IN_LIST helpers)
            list(APPEND separate ${stem})
        elseif(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
            message(FATAL_ERROR "tests/${folder}: SEPARATE names ${stem}, which has no "
                "${stem}.cpp")
        endif()
    endforeach()
    kestrova_unity(${target} BATCH ${KESTROVA_TEST_UNITY_BATCH} SEPARATE ${separate})
    kestrova_test_pch(${target})
    if(KESTROVA_SANITIZE MATCHES "thread")
        # Listed when CTest starts, so the listing runs the way the tests do (scripts/test
        # turns address randomisation off for ThreadSanitizer), not at the end of the link.
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
    else()
        # The module and the interface libraries bring libraries with dynamic TLS (glib and
        # friends); LeakSanitizer's walk of dynamic TLS crashes on this glibc, so it is
        # left out of the walk (static TLS and every heap root are still searched).
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES
            ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::intercept_tls_get_addr=0")
    endif()
    set_property(GLOBAL APPEND PROPERTY KESTROVA_TEST_PROGRAMS ${target})
    set(KESTROVA_TEST_TARGET ${target} PARENT_SCOPE)
endfunction()

function(kestrova_benchmark_folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR}/bench ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" area "${area}")
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(source IN LISTS sources)
        get_filename_component(stem ${source} NAME_WE)
        set(target bench_${area}_${stem})
        add_executable(${target} ${source})
        target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS})
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    endforeach()
endfunction()
