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

option(QUORIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUORIX_SANITIZE)
  target_compile_options(quorix_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorix_common INTERFACE -fsanitize=address,undefined)
endif()
