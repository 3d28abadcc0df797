# cmake -DROOT=<tree> -P CheckLayers.cmake: the configure step's layer check (Layers.cmake) over the
# source tree at ROOT; fails with the problems it finds, as the configure would.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers.cmake: ROOT names no tree")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/Layers.cmake")
corvina_check_layers("${ROOT}")
