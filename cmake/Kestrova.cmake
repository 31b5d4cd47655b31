# Helpers that keep every folder's CMakeLists.txt a few lines long.
#
#   kestrova_library(DEPS <libs> [PRIVATE_DEPS <libs>])
#       A static library of every .cpp in the current folder, named after the folder:
#       framework -> kestrova_framework, platform/os -> kestrova_platform_os.
#   kestrova_test_suite(DEPS <libs> [THREADED [<FileTest>...]])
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

set(KESTROVA_WARNINGS -Wall -Wextra -Wno-multichar -Wno-unused-parameter)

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

function(kestrova_library)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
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
    if(KESTROVA_FUZZ)
        # Coverage for libFuzzer; a test program links it against the sanitizer's own stubs.
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    set_property(GLOBAL APPEND PROPERTY KESTROVA_LIBRARIES ${target})
    set(KESTROVA_TARGET ${target} PARENT_SCOPE)
endfunction()

function(kestrova_test_suite)
    cmake_parse_arguments(ARG "" "" "DEPS;THREADED" ${ARGN})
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
    target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock
        GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        KESTROVA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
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
