# Build-time settings of the program. They end up in one generated header, mihuotong/config.h.
# Where the reference service listens unless told otherwise, and so where a default build looks for it. Not a
# setting: the service's --listen and the client's MIHUOTONG_SERVICE_URL move them apart.
set(MIHUOTONG_REFSERVICE_HOST "127.0.0.1")
set(MIHUOTONG_REFSERVICE_PORT 18600)
set(MIHUOTONG_SERVICE_URL "http://${MIHUOTONG_REFSERVICE_HOST}:${MIHUOTONG_REFSERVICE_PORT}" CACHE STRING
    "Base address of the affiliate service (http://host[:port] or https://host[:port], no path)")
set(MIHUOTONG_PUB_ID "518006" CACHE STRING "Publisher account identifier: 6 decimal digits")
set(MIHUOTONG_SID "2718" CACHE STRING "Site identifier: 4 decimal digits")
set(MIHUOTONG_SUPPORT_GROUP "735102468" CACHE STRING "Support chat group number: decimal digits")

function(mihuotong_require name regex form)
  if(NOT "${${name}}" MATCHES "${regex}")
    message(FATAL_ERROR "${name} is \"${${name}}\", but it must be ${form}.")
  endif()
endfunction()

mihuotong_require(MIHUOTONG_SERVICE_URL "^https?://[A-Za-z0-9.-]+(:[0-9]+)?$"
                  "an http or https address of scheme and host, with an optional port and no path, such as http://${MIHUOTONG_REFSERVICE_HOST}:${MIHUOTONG_REFSERVICE_PORT}")
mihuotong_require(MIHUOTONG_PUB_ID "^[0-9][0-9][0-9][0-9][0-9][0-9]$" "exactly 6 decimal digits")
mihuotong_require(MIHUOTONG_SID "^[0-9][0-9][0-9][0-9]$" "exactly 4 decimal digits")
mihuotong_require(MIHUOTONG_SUPPORT_GROUP "^[0-9]+$" "one or more decimal digits")

# The oldest libcurl the HTTP layer works with (CURLOPT_PROTOCOLS_STR came with 7.85.0): the build looks for
# it, the program checks the one it loads against it, and the program's package depends on it.
set(MIHUOTONG_CURL_MIN_VERSION 7.85.0)
string(REPLACE "." ";" curl_parts ${MIHUOTONG_CURL_MIN_VERSION})
list(GET curl_parts 0 curl_major)
list(GET curl_parts 1 curl_minor)
list(GET curl_parts 2 curl_patch)
# As libcurl numbers its versions (LIBCURL_VERSION_NUM): 0xXXYYZZ.
math(EXPR MIHUOTONG_CURL_MIN_VERSION_NUM "(${curl_major} << 16) | (${curl_minor} << 8) | ${curl_patch}"
     OUTPUT_FORMAT HEXADECIMAL)

# The name the desktop knows the program by: its desktop entry, metainfo and icons bear it, and the window
# names it to the window system. Not a setting: changing it orphans users' menu entries and pinned icons.
set(MIHUOTONG_APP_ID "cn.mihuotong.mihuotong")

configure_file(${CMAKE_CURRENT_LIST_DIR}/config.h.in ${CMAKE_BINARY_DIR}/generated/mihuotong/config.h @ONLY)
add_library(mihuotong_config INTERFACE)
target_include_directories(mihuotong_config INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The numeric limits of config.h.in as CMake variables, MIHUOTONG_CONFIG_<name> (MIHUOTONG_CONFIG_json_max_depth),
# for the pages that quote them (the man pages): a limit in milliseconds also in seconds (<name> ending in _s
# instead of _ms), a size in bytes also in KiB and MiB (_kib, _mib) where it is a whole number of them.
function(mihuotong_whole_units name value unit)
  math(EXPR rest "${value} % ${unit}")
  if(rest EQUAL 0)
    math(EXPR whole "${value} / ${unit}")
    set(MIHUOTONG_CONFIG_${name} ${whole} PARENT_SCOPE)
  endif()
endfunction()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/config.h.in config_lines
     REGEX "^inline constexpr [a-z:_ ]+ [a-z_]+ = [0-9'u <]+;$")
foreach(line IN LISTS config_lines)
  string(REGEX REPLACE "^inline constexpr [a-z:_ ]+ ([a-z_]+) = ([0-9'u <]+);$" "\\1;\\2" name_value "${line}")
  list(GET name_value 0 name)
  list(GET name_value 1 value)
  string(REGEX REPLACE "['u]" "" value "${value}")
  math(EXPR value "${value}")
  set(MIHUOTONG_CONFIG_${name} ${value})
  if(name MATCHES "^(.+)_ms$")
    mihuotong_whole_units(${CMAKE_MATCH_1}_s ${value} 1000)
  elseif(name MATCHES "^(.+)_bytes$")
    mihuotong_whole_units(${CMAKE_MATCH_1}_kib ${value} 1024)
    mihuotong_whole_units(${CMAKE_MATCH_1}_mib ${value} 1048576)
  endif()
endforeach()

# configure_file for a page that quotes the build's values (a name between at signs): one that names a value
# the build does not have would say nothing there, so it is refused here instead.
function(mihuotong_configure_page input output)
  get_filename_component(input ${input} ABSOLUTE)
  file(READ ${input} text)
  string(REGEX MATCHALL "@[A-Za-z0-9_]+@" names "${text}")
  foreach(name IN LISTS names)
    string(REPLACE "@" "" name ${name})
    if(NOT DEFINED ${name})
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${input})
      message(FATAL_ERROR "${shown} quotes @${name}@, a value the build does not have")
    endif()
  endforeach()
  configure_file(${input} ${output} @ONLY)
endfunction()
