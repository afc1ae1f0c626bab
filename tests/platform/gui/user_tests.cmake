# Window manager tests: in-process ones (messages, timers, scroll bars, soft keys,
# message boxes) and ones that drive the demo program through devicectl.
add_executable(userdemo ${CMAKE_CURRENT_LIST_DIR}/user_demo.cpp)
kelvo_warnings(userdemo)
target_link_libraries(userdemo PRIVATE platform_entry platform_gui platform_core)
kelvo_add_resources(userdemo ${CMAKE_CURRENT_LIST_DIR}/user_demo.rc)

foreach(name message timer scroll softkey frame devicectl)
  kelvo_add_test(user_${name}_test ${CMAKE_CURRENT_LIST_DIR}/user_${name}_test.cpp)
  target_link_libraries(user_${name}_test PRIVATE platform_gui platform_core)
  target_include_directories(user_${name}_test PRIVATE ${CMAKE_SOURCE_DIR}/platform)
  kelvo_add_resources(user_${name}_test ${CMAKE_CURRENT_LIST_DIR}/user_demo.rc)
  add_dependencies(user_${name}_test userdemo devicectl)
endforeach()
find_package(PNG REQUIRED)
target_link_libraries(user_devicectl_test PRIVATE PNG::PNG)
