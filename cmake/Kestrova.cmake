# Helpers that keep every folder's CMakeLists.txt a few lines long.
#
#   kestrova_library(DEPS <libs> [PRIVATE_DEPS <libs>])
#       A static library of every .cpp in the current folder, named after the folder:
#       framework -> kestrova_framework, platform/os -> kestrova_platform_os.
#   kestrova_test_suite(DEPS <libs>)
#       tests/<folder>: one GoogleTest program per *Test.cpp (other .cpp files there are shared
#       helpers linked into each), registered with CTest.
#   kestrova_benchmark_folder(DEPS <libs>)
#       bench/<area>: one Google Benchmark program per .cpp, bench_<area>_<name>.

set(KESTROVA_WARNINGS -Wall -Wextra -Wno-multichar -Wno-unused-parameter)

if(KESTROVA_SANITIZE)
    add_compile_options(-fsanitize=${KESTROVA_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KESTROVA_SANITIZE})
    if(KESTROVA_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

if(KESTROVA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The fuzz build needs clang: configure with CXX=clang++ CC=clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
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
    set_property(GLOBAL APPEND PROPERTY KESTROVA_LIBRARIES ${target})
    set(KESTROVA_TARGET ${target} PARENT_SCOPE)
endfunction()

function(kestrova_test_suite)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" name "${folder}")
    # One program per test file, so a suite builds, links and fails on its own.
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(REMOVE_ITEM helpers ${sources})
    foreach(source IN LISTS sources)
        get_filename_component(stem ${source} NAME_WE)
        set(target test_${name}_${stem})
        add_executable(${target} ${source} ${helpers})
        target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS})
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock
            GTest::gtest_main)
        target_compile_definitions(${target} PRIVATE
            KESTROVA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
        # The module and the interface libraries bring libraries with dynamic TLS (glib and
        # friends); LeakSanitizer's walk of dynamic TLS crashes on this glibc, so it is
        # left out of the walk (static TLS and every heap root are still searched).
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES
            ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::intercept_tls_get_addr=0")
    endforeach()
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
