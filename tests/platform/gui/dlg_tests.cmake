# The dialog manager's and the controls' tests, each on a simulated device of its own.
foreach(name dlg_manager_test ctrl_controls_test)
  kelvo_add_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE platform_gui)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform)
  add_dependencies(${name} devicectl)
endforeach()
