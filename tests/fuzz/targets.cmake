# The fuzz targets, in a build configured with clang and KELVO_FUZZ=ON: each is a
# libFuzzer program over the same libraries the programs use.
set(fuzz_dir ${CMAKE_SOURCE_DIR}/tests/fuzz)
function(kelvo_fuzz_target name)
  add_executable(${name} ${fuzz_dir}/${name}.cpp)
  target_include_directories(${name} PRIVATE ${KELVO_PLATFORM_INCLUDE} ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/platform)
  target_compile_definitions(${name} PRIVATE KELVO_FUZZ_BIN_DIR="${KELVO_BIN_DIR}")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARGN})
  add_dependencies(${name} devicectl)
  list(APPEND kelvo_fuzz_all ${name})
  set(kelvo_fuzz_all ${kelvo_fuzz_all} PARENT_SCOPE)
endfunction()

kelvo_fuzz_target(fuzz_records viewer_core monitor_core shared_probe shared_core shared_text platform_gui
                  platform_net platform_core)
kelvo_viewer_resources(fuzz_records)
kelvo_fuzz_target(fuzz_dialog viewer_core platform_gui platform_core)
kelvo_viewer_resources(fuzz_dialog)
kelvo_fuzz_target(fuzz_resources platform_gui platform_core)
add_custom_target(fuzz_targets DEPENDS ${kelvo_fuzz_all})
