# The install: cmake --install BUILD --prefix P puts
#   P/lib/corvina-player/   the bundle folder: the programs and all that the design places beside
#                           them (the language files, later config.ini and the skins). log.txt and
#                           record.xml are written there at run time, so the folder must be the
#                           user's own: install with a prefix the user owns (~/.local).
#   P/bin/NAME              a launcher for each program: a symbolic link into the bundle folder, so
#                           that /proc/self/exe, and with it the program directory, is the bundle
#   P/share/man/man1/NAME.1 each program's man page, made at build time from its --help
#   P/share/applications/corvina-player.desktop and the viewer's icon, once the viewer is built
#
# A program takes part with one call in its CMakeLists.txt:
#   corvina_install_program(target DESCRIPTION "one line for the man page's NAME section")
# The top level calls corvina_install_bundle() once, after every folder.
include(GNUInstallDirs)

set(CORVINA_INSTALL_BUNDLE_DIR "lib/corvina-player")
# The viewer's icon for its desktop entry, a PNG or SVG file (the skin generator makes it). Empty:
# the entry names the icon "corvina-player" and none is installed.
set(CORVINA_PLAYER_ICON "" CACHE FILEPATH "The icon of corvina-player's desktop entry (PNG or SVG)")
set(CORVINA_PLAYER_ICON_SIZE "256x256" CACHE STRING "The size of a PNG CORVINA_PLAYER_ICON, as hicolor names it")

# corvina_install_program(target DESCRIPTION text): the program into the bundle folder, its launcher
# into bin/ and its man page (made from `target --help` on every build) into man1/.
function(corvina_install_program target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "corvina_install_program(${target}) needs a DESCRIPTION")
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVINA_INSTALLED_PROGRAMS ${target})
  install(TARGETS ${target} RUNTIME DESTINATION "${CORVINA_INSTALL_BUNDLE_DIR}")

  # The launcher, relative so that the installed tree can move (and DESTDIR works).
  install(CODE "
    set(corvina_bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(RELATIVE_PATH corvina_link \"\${corvina_bin}\" \"\${CMAKE_INSTALL_PREFIX}/${CORVINA_INSTALL_BUNDLE_DIR}/${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${corvina_bin}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${corvina_bin}/${target} -> \${corvina_link}\")
    file(CREATE_LINK \"\${corvina_link}\" \"\$ENV{DESTDIR}\${corvina_bin}/${target}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${corvina_bin}/${target}\")
  ")

  set(page "${CMAKE_BINARY_DIR}/man/${target}.1")
  add_custom_command(OUTPUT "${page}"
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DNAME=${target}"
            "-DDESCRIPTION=${ARG_DESCRIPTION}" "-DVERSION=${PROJECT_VERSION}" "-DOUTPUT=${page}"
            -P "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
    DEPENDS ${target} "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
    COMMENT "Making the man page of ${target} from its --help"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS "${page}")
  install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()

# The desktop entry of the viewer, its launcher's absolute path written in at install time, and
# its icon when CORVINA_PLAYER_ICON names one.
function(corvina_install_desktop_entry)
  set(template "${PROJECT_SOURCE_DIR}/resources/corvina-player.desktop.in")
  install(CODE "
    file(READ \"${template}\" corvina_entry)
    string(REPLACE \"@CORVINA_PLAYER_LAUNCHER@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvina-player\"
           corvina_entry \"\${corvina_entry}\")
    set(corvina_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/corvina-player.desktop\")
    message(STATUS \"Installing: \${corvina_file}\")
    file(WRITE \"\${corvina_file}\" \"\${corvina_entry}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${corvina_file}\")
  ")
  if(CORVINA_PLAYER_ICON)
    get_filename_component(extension "${CORVINA_PLAYER_ICON}" LAST_EXT)
    string(TOLOWER "${extension}" extension)
    set(size "${CORVINA_PLAYER_ICON_SIZE}")
    if(extension STREQUAL ".svg")
      set(size scalable)
    endif()
    install(FILES "${CORVINA_PLAYER_ICON}"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
      RENAME "corvina-player${extension}")
  endif()
endfunction()

# The bundle folder's other contents (everything but the programs, which corvina_install_program
# installs, and what the programs write there at run time), and the viewer's desktop entry.
function(corvina_install_bundle)
  get_property(programs GLOBAL PROPERTY CORVINA_INSTALLED_PROGRAMS)
  set(excludes)
  foreach(pattern IN LISTS programs ITEMS "log.txt*" "record.xml*" "*.part")
    list(APPEND excludes PATTERN "${pattern}" EXCLUDE)
  endforeach()
  install(DIRECTORY "${CORVINA_BUNDLE_DIR}/" DESTINATION "${CORVINA_INSTALL_BUNDLE_DIR}" ${excludes})
  if(TARGET corvina-player)
    corvina_install_desktop_entry()
  endif()
endfunction()
