# Reads cmake/layers.txt, the one list of the layers and what each stands on, which scripts/check-includes reads
# too. Sets ORVANE_LAYERS (the layers from the bottom up) and, for each layer, ORVANE_LAYER_<layer>_ON (what it
# stands on, after "only" when its line has it).
set(ORVANE_LAYER_LIST "${PROJECT_SOURCE_DIR}/cmake/layers.txt")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANE_LAYER_LIST}")
file(STRINGS "${ORVANE_LAYER_LIST}" layer_lines)
set(ORVANE_LAYERS "")
foreach(line IN LISTS layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" fields "${line}")
  if(NOT fields)
    continue()
  endif()
  list(POP_FRONT fields layer)
  list(REMOVE_ITEM fields only)
  list(APPEND ORVANE_LAYERS "${layer}")
  set(ORVANE_LAYER_${layer}_ON ${fields})
endforeach()
