# The dialogs' tests: the viewer's own window in the test process (the viewer
# fixture) on a simulated device. The About box runs on one device of each screen
# shape, with the template that shape must choose.
set(dlg_fixture ${CMAKE_CURRENT_LIST_DIR}/viewer_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/dlg_script.cpp)

function(dlg_viewer_test name screen)
  kelvo_add_test(${name} ${dlg_fixture} ${ARGN})
  target_link_libraries(${name} PRIVATE viewer_core)
  target_compile_definitions(${name} PRIVATE VIEWER_TEST_SCREEN="${screen}")
  kelvo_viewer_resources(${name})
  add_dependencies(${name} devicectl)
endfunction()

dlg_viewer_test(viewer_dlg_options "240x320@96" ${CMAKE_CURRENT_LIST_DIR}/dlg_options_test.cpp)

# screen, template: portrait tall, landscape and square short.
foreach(pair "240x320@96:105" "320x240@96:112" "480x640@192:105" "640x480@192:112" "240x240@96:112")
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 screen)
  list(GET parts 1 expected)
  string(REGEX REPLACE "[x@]" "_" stem ${screen})
  dlg_viewer_test(viewer_dlg_about_${stem} ${screen} ${CMAKE_CURRENT_LIST_DIR}/dlg_about_test.cpp)
  target_compile_definitions(viewer_dlg_about_${stem} PRIVATE ABOUT_EXPECTED_TEMPLATE=${expected})
endforeach()

# The dialogs fit every screen shape the About box is tried on.
foreach(screen "240x320@96" "320x240@96" "480x640@192" "640x480@192" "240x240@96")
  string(REGEX REPLACE "[x@]" "_" stem ${screen})
  dlg_viewer_test(viewer_dlg_fit_${stem} ${screen} ${CMAKE_CURRENT_LIST_DIR}/dlg_fit_test.cpp)
endforeach()

# End to end: the built programs driven with devicectl.
kelvo_add_test(viewer_dlg_e2e ${CMAKE_CURRENT_LIST_DIR}/dlg_e2e_test.cpp)
find_package(PNG REQUIRED)
target_link_libraries(viewer_dlg_e2e PRIVATE PNG::PNG)
add_dependencies(viewer_dlg_e2e kelvo kelvomon devicectl viewer_hold_file)
