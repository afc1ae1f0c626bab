# Graphics tests: drawing, text, resources (with test scripts of their own), dates.
if(TARGET platform_gui AND TARGET platform_core AND COMMAND kelvo_add_resources)
  foreach(name draw text date resource)
    kelvo_add_test(gdi_${name}_test ${CMAKE_CURRENT_LIST_DIR}/gdi_${name}_test.cpp)
    target_link_libraries(gdi_${name}_test PRIVATE platform_gui platform_core)
  endforeach()
  kelvo_add_resources(gdi_resource_test ${CMAKE_CURRENT_LIST_DIR}/gdi_test.rc)
  kelvo_add_resources(gdi_resource_test ${CMAKE_CURRENT_LIST_DIR}/gdi_test_more.rc)
endif()
