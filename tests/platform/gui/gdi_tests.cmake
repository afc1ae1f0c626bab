# Graphics tests: drawing, text, resources (with test scripts of their own), dates,
# and screenshots of a test picture program through devicectl.
foreach(name draw text date resource)
  kelvo_add_test(gdi_${name}_test ${CMAKE_CURRENT_LIST_DIR}/gdi_${name}_test.cpp)
  target_link_libraries(gdi_${name}_test PRIVATE platform_gui platform_core)
endforeach()
# The layouts' fit, on one device of each screen shape.
foreach(screen "240x320@96" "320x240@96" "240x240@96" "480x640@192" "640x480@192")
  string(REGEX REPLACE "[x@]" "_" stem ${screen})
  kelvo_add_test(gdi_fit_${stem}_test ${CMAKE_CURRENT_LIST_DIR}/gdi_fit_test.cpp)
  target_link_libraries(gdi_fit_${stem}_test PRIVATE platform_gui platform_core)
  target_compile_definitions(gdi_fit_${stem}_test PRIVATE FIT_TEST_SCREEN="${screen}")
  add_dependencies(gdi_fit_${stem}_test devicectl)
endforeach()
kelvo_add_resources(gdi_resource_test ${CMAKE_CURRENT_LIST_DIR}/gdi_test.rc)
kelvo_add_resources(gdi_resource_test ${CMAKE_CURRENT_LIST_DIR}/gdi_test_more.rc)

add_executable(gdi_screenshot_picture ${CMAKE_CURRENT_LIST_DIR}/gdi_screenshot_picture.cpp)
kelvo_warnings(gdi_screenshot_picture)
target_link_libraries(gdi_screenshot_picture PRIVATE platform_entry platform_gui platform_core)
set_target_properties(gdi_screenshot_picture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
kelvo_add_resources(gdi_screenshot_picture ${CMAKE_CURRENT_LIST_DIR}/gdi_screenshot_picture.rc)

find_package(PkgConfig REQUIRED)
pkg_check_modules(GDI_TEST_PNG REQUIRED IMPORTED_TARGET libpng)
kelvo_add_test(gdi_screenshot_test ${CMAKE_CURRENT_LIST_DIR}/gdi_screenshot_test.cpp)
target_link_libraries(gdi_screenshot_test PRIVATE PkgConfig::GDI_TEST_PNG)
target_compile_definitions(gdi_screenshot_test PRIVATE
                           GDI_PICTURE_PROGRAM="$<TARGET_FILE:gdi_screenshot_picture>")
add_dependencies(gdi_screenshot_test gdi_screenshot_picture devicectl)
