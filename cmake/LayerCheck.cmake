# Which project headers each layer may include. A file of src/<layer>/ may include headers of the
# folders (or single headers) listed for its layer; anything else fails the build. The Qt modules a
# layer links are the other half: a layer without Widgets or Gui cannot include their headers.
set(QUORIX_LAYER_RULES
  "common: common"
  "platform: common platform"
  "storage: common platform storage"
  "hardware: common platform hardware"
  "service: common service"
  "state: common storage hardware service state"
  # The screens read values the state hands them, never the client, the store or the probe.
  "ui: common state ui service/Records.h hardware/GpuData.h"
  "app: common platform storage hardware service state ui app")

set(QUORIX_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LayerCheckScript.cmake)

# Adds the target layer_check, which runs the check whenever a source file changes.
function(quorix_layer_check source_dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_dir}/*.cpp ${source_dir}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_check.stamp)
  string(REPLACE ";" "|" rules "${QUORIX_LAYER_RULES}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${source_dir}" "-DRULES=${rules}" "-DSTAMP=${stamp}"
            -P ${QUORIX_LAYER_CHECK_SCRIPT}
    DEPENDS ${sources} ${QUORIX_LAYER_CHECK_SCRIPT} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Checking which layers include which"
    VERBATIM)
  add_custom_target(layer_check DEPENDS ${stamp})
endfunction()
