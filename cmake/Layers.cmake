# The folders are the layers of the house, and dependencies run one way only. Each folder of the
# source tree that holds sources is in the table below with the folders it may build on; a source
# of a folder (its own files, not those of its subfolders) may include project headers only from
# its own folder and those, each with its subfolders.
#
#   the core (Qt-free):   foundation <- platform, wire <- net <- agent <- playback (the player
#                         builds on foundation, platform and wire only) <- session
#                         settings/xml, settings/rules (the stores' Qt-free rules) <- session
#   the stores:           settings (over QSettings), resources (the language files)
#   the shell:            platform/qt <- ui/events <- ui/settings <- ui
#   on top:               app
#   the tools:            tools/cli <- tools/agent-sim, tools/probe
#
# Nothing in the core includes the shell, the session stands under the shell, and app is on top.
# The folders that hold no product code (tests, fuzz, bench and the build's own) are not in the
# table and are not looked into; every other folder with a source must be in it, so that a new
# folder cannot escape the check.
#
# The configure step runs corvina_check_layers over the source tree; cmake/CheckLayers.cmake runs
# it over any tree (cmake -DROOT=<tree> -P cmake/CheckLayers.cmake), which its test uses.

set(CORVINA_LAYERS
  "foundation:"
  "platform:foundation"
  "wire:foundation"
  "net:foundation wire"
  "agent:foundation platform wire net"
  "playback:foundation platform wire"
  "record:foundation platform wire playback"
  "settings/xml:foundation"
  "settings/rules:"
  "session:foundation platform wire net agent playback settings/rules"
  "settings:foundation platform settings/xml settings/rules"
  "resources:foundation platform"
  "resources/skins:"
  "platform/qt:foundation platform"
  "ui/events:foundation platform platform/qt wire net agent playback session settings/rules"
  "ui/settings:foundation platform platform/qt wire net agent playback record session settings resources ui/events"
  "ui:foundation platform platform/qt wire net agent playback record session settings resources ui/events ui/settings"
  "app:foundation platform platform/qt wire net agent playback record session settings resources ui"
  "tools/cli:foundation"
  "tools/agent-sim:foundation platform wire playback tools/cli"
  "tools/probe:foundation platform wire net agent playback record session settings resources tools/cli")

# Top folders that hold no product code: neither in the table nor looked into.
set(CORVINA_LAYER_EXEMPT tests fuzz bench cmake docs scripts)

# corvina_layer_problems(root out): the problems of the tree at root, one message each: a folder
# with sources that is not in the table, and an include that runs against the layers.
function(corvina_layer_problems root out)
  set(problems)
  set(folders)
  foreach(rule IN LISTS CORVINA_LAYERS)
    string(REPLACE ":" ";" parts "${rule}")
    list(GET parts 0 folder)
    set(lower "")
    list(LENGTH parts count)
    if(count GREATER 1)
      list(GET parts 1 lower)
      separate_arguments(lower UNIX_COMMAND "${lower}")
    endif()
    list(APPEND folders "${folder}")
    string(MAKE_C_IDENTIFIER "${folder}" id)
    set(lower_${id} "${lower}")
  endforeach()

  # Every folder with a source is in the table. Build trees, hidden folders, symbolic links and the
  # exempt folders are not looked into.
  set(pending "${root}")
  while(pending)
    list(POP_FRONT pending dir)
    file(RELATIVE_PATH name "${root}" "${dir}")
    file(GLOB sources "${dir}/*.h" "${dir}/*.cpp")
    if(sources AND NOT name STREQUAL "" AND NOT name IN_LIST folders)
      list(APPEND problems "${name}/ holds sources but is not in the layer table (cmake/Layers.cmake)")
    endif()
    file(GLOB entries LIST_DIRECTORIES true "${dir}/*")
    foreach(entry IN LISTS entries)
      get_filename_component(entryName "${entry}" NAME)
      file(RELATIVE_PATH relative "${root}" "${entry}")
      if(NOT IS_DIRECTORY "${entry}" OR IS_SYMLINK "${entry}" OR entryName MATCHES "^\\." OR
         EXISTS "${entry}/CMakeCache.txt" OR IS_DIRECTORY "${entry}/CMakeFiles" OR relative IN_LIST CORVINA_LAYER_EXEMPT)
        continue()
      endif()
      list(APPEND pending "${entry}")
    endforeach()
  endwhile()

  # Every include of a project header comes from the folder itself or one it may build on.
  foreach(folder IN LISTS folders)
    string(MAKE_C_IDENTIFIER "${folder}" id)
    set(lower "${lower_${id}}")
    file(GLOB sources "${root}/${folder}/*.h" "${root}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+/[^\"/]+\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"(.+)/[^\"/]+\".*$" "\\1" included "${line}")
        set(allowed FALSE)
        if(included STREQUAL folder)
          set(allowed TRUE)
        endif()
        foreach(below IN LISTS lower)
          if(included STREQUAL below OR included MATCHES "^${below}/")
            set(allowed TRUE)
          endif()
        endforeach()
        if(NOT allowed)
          list(JOIN lower " " lowerText)
          set(problem "${source} includes ${included}/, which is not below ${folder}/ in the layer order")
          list(APPEND problems "${problem} (${folder} may include: ${lowerText})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# corvina_check_layers(root): fails (the configure, or the script) at the first problem of the tree.
function(corvina_check_layers root)
  corvina_layer_problems("${root}" problems)
  if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
