# One INTERFACE target carries the settings every target of the project shares.
add_library(quorix_common INTERFACE)
target_compile_features(quorix_common INTERFACE cxx_std_20)
target_compile_definitions(quorix_common INTERFACE
  QT_USE_QSTRINGBUILDER
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_DISABLE_DEPRECATED_UP_TO=0x060400
  $<$<BOOL:${WIN32}>:UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN>)
if(MSVC)
  target_compile_options(quorix_common INTERFACE /W4 /utf-8 $<$<BOOL:${QUORIX_WARNINGS_AS_ERRORS}>:/WX>)
else()
  target_compile_options(quorix_common INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${QUORIX_WARNINGS_AS_ERRORS}>:-Werror>)
endif()

# A tray program idles all day, and its code stays mapped and resident the whole time: release builds
# optimise the program's own code for size (about half the pages of -O3; none of it is hot enough for
# the difference in speed to show), and on ELF the linker drops the functions nothing calls.
option(QUORIX_OPTIMISE_FOR_SIZE "Optimise release builds for size" ON)
if(QUORIX_OPTIMISE_FOR_SIZE AND NOT MSVC)
  target_compile_options(quorix_common INTERFACE $<$<CONFIG:Release>:-Os>)
  if(NOT WIN32)
    target_compile_options(quorix_common INTERFACE $<$<CONFIG:Release>:-ffunction-sections -fdata-sections>)
    target_link_options(quorix_common INTERFACE $<$<CONFIG:Release>:-Wl,--gc-sections>)
  endif()
endif()

option(QUORIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUORIX_SANITIZE)
  target_compile_options(quorix_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorix_common INTERFACE -fsanitize=address,undefined)
endif()
