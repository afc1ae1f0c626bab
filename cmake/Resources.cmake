# kelvo_add_resources(target script): compiles a resource script with kelvorc at
# build time and adds the generated C++ to the target. A target may take several
# scripts; each becomes its own table, and lookups search them all. The target
# must be an executable or a shared/module library (a static library would let the
# linker drop the table's registration).
function(kelvo_add_resources target script)
  get_filename_component(abs ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(stem ${abs} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_res.cpp)
  set(dep ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_res.d)
  add_custom_command(
    OUTPUT ${out}
    COMMAND kelvorc ${abs} ${out} --depfile ${dep}
    DEPENDS kelvorc ${abs}
    DEPFILE ${dep}
    COMMENT "Compiling resources ${script}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # Only the generated file sees the platform's internal headers.
  set_source_files_properties(${out} PROPERTIES GENERATED TRUE
    INCLUDE_DIRECTORIES "${CMAKE_SOURCE_DIR}/platform/gui;${CMAKE_SOURCE_DIR}/platform/core;${CMAKE_SOURCE_DIR}/platform/include")
endfunction()
