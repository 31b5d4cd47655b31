# The window tests' helpers for a test program of another folder: the scripted window, the
# kit fixture with its host run-loop stand-in, and the drag through the X server on the test
# display (X11DragDrive).
function(kestrova_window_test_support target)
    target_sources(${target} PRIVATE
        ${PROJECT_SOURCE_DIR}/tests/ui/core/TestPlatformWindow.cpp
        ${PROJECT_SOURCE_DIR}/tests/ui/core/HostLoopStandIn.cpp
        ${PROJECT_SOURCE_DIR}/tests/ui/core/KitFixture.cpp
        ${PROJECT_SOURCE_DIR}/tests/ui/core/X11DragDrive.cpp
        ${PROJECT_SOURCE_DIR}/tests/platform/window/VirtualDisplay.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/ui/core
        ${PROJECT_SOURCE_DIR}/tests/platform/window)
endfunction()
