# Which project headers each layer may include. A file of src/<layer>/ may include the headers that
# its layer's entries name; anything else fails the build, in the "x/y.h" and the <x/y.h> form alike.
# An entry is a whole folder ("common"), the headers at the top of a folder and not those of its
# sub-folders ("platform/*.h": the per-OS files in platform/win/ and platform/unix/ are the folder's
# own), or one header ("service/ApiClient.h"). A layer may have several lines; they add up. The Qt
# modules a layer links are the other half: a layer without Widgets or Gui cannot include their headers.
set(QUORIX_LAYER_RULES
  "common: common"
  "platform: common platform"
  "storage: common platform/*.h storage"
  "hardware: common platform/*.h hardware"
  "service: common service"
  # The network's state as the system tells it (NetworkWatch), the one platform header the client uses.
  "service: platform/NetworkState.h"
  # The state layer uses the client, its errors and records, and the network's return; the HTTP
  # machinery under them (HttpCall, HttpExchange, HttpMessage, ConnectRace, ...) stays the client's.
  "state: common storage state"
  "state: service/ApiClient.h service/ApiError.h service/Records.h service/NetworkWatch.h"
  "state: service/PictureFetch.h"
  "state: hardware/GpuData.h hardware/ToolError.h"
  # The screens read values the state hands them, never the client, the store or the probe.
  "ui: common state ui"
  "ui: service/Records.h hardware/GpuData.h"
  # The shell puts everything together.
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
