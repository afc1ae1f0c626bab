# Installation and the Debian package. The programs that keep data files beside
# themselves go together into one folder (KELVO_INSTALL_PKGDIR); each user runs
# them from a folder of links of their own, made by the launcher kelvo-launch,
# which every command in bindir links to. The package is made from these rules:
#   cmake --install build [--prefix P]   (DESTDIR honoured)
#   cpack --config build/CPackConfig.cmake -G DEB
#
# A program joins with one call, in its own CMakeLists.txt or below:
#   kelvo_install_program(TARGET t [COMMAND name] [MAN page.1])
# COMMAND puts it in the user's folder and gives it a command in bindir; without
# COMMAND it only lies in that folder (a plug-in). Other programs, which need no
# folder of their own, use install(TARGETS ... RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}).
# A desktop entry, autostart entry or systemd user unit joins with
#   kelvo_install_entry(path/name.in applications|autostart|unit)
# (@KELVO_BIN@ in it becomes the installed bindir).
include(GNUInstallDirs)

set(KELVO_INSTALL_PKGDIR "lib/kelvo" CACHE STRING "folder of the programs, below the prefix")
# Empty: chosen at install time from the prefix (/usr: the system's folders).
set(KELVO_USER_UNIT_DIR "" CACHE STRING "folder of the systemd user unit")
set(KELVO_AUTOSTART_DIR "" CACHE STRING "folder of the Today screen's autostart entry")

define_property(GLOBAL PROPERTY KELVO_LINKED_FILES BRIEF_DOCS "files of the user's folder" FULL_DOCS "-")
define_property(GLOBAL PROPERTY KELVO_COMMANDS BRIEF_DOCS "command=file pairs" FULL_DOCS "-")
define_property(GLOBAL PROPERTY KELVO_ENTRIES BRIEF_DOCS "template=kind pairs" FULL_DOCS "-")

function(kelvo_install_entry template kind)
  get_filename_component(template ${template} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KELVO_ENTRIES "${template}=${kind}")
endfunction()

function(kelvo_install_program)
  cmake_parse_arguments(arg "" "TARGET;COMMAND;MAN" "" ${ARGN})
  if(NOT TARGET ${arg_TARGET})
    return()
  endif()
  install(TARGETS ${arg_TARGET} RUNTIME DESTINATION ${KELVO_INSTALL_PKGDIR}
                                LIBRARY DESTINATION ${KELVO_INSTALL_PKGDIR})
  get_target_property(type ${arg_TARGET} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(file ${arg_TARGET})
  else()
    set(file ${arg_TARGET}.so)
  endif()
  set_property(GLOBAL APPEND PROPERTY KELVO_LINKED_FILES ${file})
  if(arg_COMMAND)
    set_property(GLOBAL APPEND PROPERTY KELVO_COMMANDS "${arg_COMMAND}=${file}")
  endif()
  if(arg_MAN)
    install(FILES ${CMAKE_SOURCE_DIR}/docs/man/${arg_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

# An icon of a resource script as PNGs of the hicolor theme, under NAME.
function(kelvo_install_icon script id name)
  if(NOT TARGET icon_png)
    return()
  endif()
  foreach(size 16 32 48 64 128 256)
    set(out ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${name}.png)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND icon_png ${script} ${id} ${size} ${out}
      DEPENDS icon_png ${script} VERBATIM)
    list(APPEND outs ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(icons_${name} ALL DEPENDS ${outs})
endfunction()

# Called once all folders are added: the launcher, its links, the desktop files.
function(kelvo_install_finish)
  get_property(files GLOBAL PROPERTY KELVO_LINKED_FILES)
  get_property(commands GLOBAL PROPERTY KELVO_COMMANDS)
  string(REPLACE ";" " " KELVO_LINKED_FILES "${files}")
  set(KELVO_COMMAND_CASES "")
  set(names "")
  foreach(pair ${commands})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 command)
    list(GET pair 1 file)
    string(APPEND KELVO_COMMAND_CASES "${command}) program=${file} ;;\n")
    list(APPEND names ${command})
  endforeach()
  string(REPLACE ";" " " KELVO_COMMANDS "${names}")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/kelvo-launch.in ${CMAKE_BINARY_DIR}/packaging/kelvo-launch @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/kelvo-launch DESTINATION ${KELVO_INSTALL_PKGDIR})

  # bindir links are relative, so that the tree may be moved (DESTDIR, a package).
  file(RELATIVE_PATH up /${CMAKE_INSTALL_BINDIR} /${KELVO_INSTALL_PKGDIR}/kelvo-launch)
  foreach(command ${names} kelvo-setup)
    install(CODE "
      set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(MAKE_DIRECTORY \"\${dir}\")
      file(CREATE_LINK \"${up}\" \"\${dir}/${command}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${dir}/${command}\")
      message(STATUS \"Installing: \${dir}/${command} -> ${up}\")")
  endforeach()

  # Desktop entries and the unit name the commands by their installed path,
  # which is known only at install time (cmake --install --prefix).
  get_property(entries GLOBAL PROPERTY KELVO_ENTRIES)
  # For /usr the system's folders; for another prefix those that the user's own
  # systemd ($XDG_DATA_HOME/systemd/user) and desktop look in below it.
  install(CODE "
    set(unitdir \"${KELVO_USER_UNIT_DIR}\")
    set(autostartdir \"${KELVO_AUTOSTART_DIR}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      if(NOT unitdir)
        set(unitdir lib/systemd/user)
      endif()
      if(NOT autostartdir)
        set(autostartdir /etc/xdg/autostart)
      endif()
    endif()
    if(NOT unitdir)
      set(unitdir ${CMAKE_INSTALL_DATADIR}/systemd/user)
    endif()
    if(NOT autostartdir)
      set(autostartdir ${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart)
    endif()
    set(KELVO_BIN \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(applicationsdir ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(entry ${entries})
      string(REPLACE \"=\" \";\" entry \"\${entry}\")
      list(GET entry 0 template)
      list(GET entry 1 kind)
      get_filename_component(name \"\${template}\" NAME_WLE)
      set(dest \"\${\${kind}dir}\")
      if(NOT IS_ABSOLUTE \"\${dest}\")
        set(dest \"\${CMAKE_INSTALL_PREFIX}/\${dest}\")
      endif()
      configure_file(\"\${template}\" \"\$ENV{DESTDIR}\${dest}/\${name}\" @ONLY)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${dest}/\${name}\")
      message(STATUS \"Installing: \$ENV{DESTDIR}\${dest}/\${name}\")
    endforeach()")
endfunction()

set(CPACK_PACKAGE_NAME "bytora")
set(CPACK_PACKAGE_VENDOR "Bytora")
set(CPACK_PACKAGE_CONTACT "Bytora maintainers <bytora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mobile-data traffic monitor with a viewer and a home-screen item")
set(CPACK_PACKAGE_DESCRIPTION "Counts the traffic of the connections you choose and shows it against\nyour monthly allowance: a monitor run as a user service, a full-screen viewer\nand a Today-screen item.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no linker finds them: the desktop window and the fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0, fonts-dejavu-core | fonts-freefont-ttf")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
