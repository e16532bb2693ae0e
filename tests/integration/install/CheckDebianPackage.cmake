# Makes the build's Debian package with cpack and checks what it holds.
cmake_policy(SET CMP0057 NEW) # IN_LIST
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB -B ${OUT} --config ${BUILD_DIR}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${result}):\n${output}")
endif()
file(GLOB packages ${OUT}/quorix_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one quorix_*.deb in ${OUT}, found: ${packages}\n${output}")
endif()

# deb_query(<out> <dpkg-deb option> [what follows the package, e.g. a field])
function(deb_query out option)
  execute_process(COMMAND ${DPKG_DEB} ${option} ${packages} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE text
                  ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb ${option} ${ARGN} failed: ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The files, each where a desktop looks for it.
deb_query(contents --contents)
foreach(path /usr/bin/quorix /usr/share/applications/quorix.desktop
             /usr/share/icons/hicolor/256x256/apps/quorix.png ${AUTOSTART_DIR}/quorix.desktop)
  if(NOT contents MATCHES " \\.${path}\n")
    message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
  endif()
endforeach()

# The control fields: the name the file carries, dependencies that dpkg-shlibdeps found in the
# program's libraries (the C library and Qt at least), and a description with a body.
deb_query(package --field Package)
deb_query(depends --field Depends)
deb_query(description --field Description)
string(STRIP "${package}" package)
get_filename_component(file_name ${packages} NAME)
if(NOT package STREQUAL "quorix" OR NOT file_name MATCHES "^quorix_[0-9.]+_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "package \"${package}\" in file ${file_name}")
endif()
foreach(library libc6 libqt6core6 libqt6widgets6 libsodium)
  if(NOT depends MATCHES "(^|, )${library}[a-z0-9]* \\(>= ")
    message(FATAL_ERROR "Depends lacks a versioned ${library}: ${depends}")
  endif()
endforeach()
string(REGEX MATCHALL "\n [^\n]+" body "${description}")
list(LENGTH body body_lines)
if(body_lines LESS 2)
  message(FATAL_ERROR "the description has no body: ${description}")
endif()

# The autostart entry under /etc is a configuration file.
if(AUTOSTART_DIR MATCHES "^/etc/")
  deb_query(conffiles --info conffiles)
  string(STRIP "${conffiles}" conffiles)
  if(NOT conffiles STREQUAL "${AUTOSTART_DIR}/quorix.desktop")
    message(FATAL_ERROR "conffiles: \"${conffiles}\"")
  endif()
endif()
message(STATUS "${file_name}: the program, desktop entry, icon and autostart entry; Depends: ${depends}")
file(REMOVE_RECURSE ${OUT})
