# Graphics tests: drawing, text, resources (with test scripts of their own), dates,
# and screenshots of a test picture program through devicectl.
if(TARGET platform_gui AND TARGET platform_core AND COMMAND kelvo_add_resources)
  foreach(name draw text date resource)
    kelvo_add_test(gdi_${name}_test ${CMAKE_CURRENT_LIST_DIR}/gdi_${name}_test.cpp)
    target_link_libraries(gdi_${name}_test PRIVATE platform_gui platform_core)
  endforeach()
  kelvo_add_resources(gdi_resource_test ${CMAKE_CURRENT_LIST_DIR}/gdi_test.rc)
  kelvo_add_resources(gdi_resource_test ${CMAKE_CURRENT_LIST_DIR}/gdi_test_more.rc)

  if(TARGET platform_entry AND TARGET devicectl)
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
  endif()
endif()
