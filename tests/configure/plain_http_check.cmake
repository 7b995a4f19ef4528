# Configures the settings probe with each address below and checks that plain http to another
# host is refused unless allowed, and that the update address follows the server address.
# Run as: cmake -DKESTROVA_SOURCE_DIR=<repo> -DWORK_DIR=<scratch> -P plain_http_check.cmake
set(failures "")

function(try_configure_case label expect_ok expect_text)
  set(dir "${WORK_DIR}/${label}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${KESTROVA_SOURCE_DIR}/tests/configure/probe -B ${dir}
            -DKESTROVA_SOURCE_DIR=${KESTROVA_SOURCE_DIR} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps its messages; compare with the line breaks folded away.
  string(REGEX REPLACE "[ \t\r\n]+" " " all "${out}${err}")
  if(expect_ok AND NOT rc EQUAL 0)
    set(failures "${failures}\n${label}: configure failed:\n${all}" PARENT_SCOPE)
  elseif(NOT expect_ok AND rc EQUAL 0)
    set(failures "${failures}\n${label}: configure passed but should fail" PARENT_SCOPE)
  elseif(NOT expect_text STREQUAL "")
    string(FIND "${all}" "${expect_text}" at)
    if(at EQUAL -1)
      set(failures "${failures}\n${label}: missing \"${expect_text}\" in:\n${all}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

try_configure_case(defaults_on_loopback TRUE "kUpdateUrl = \"http://127.0.0.1:18080/index.php?g=publicapi&m=version&a=checkvostel\"")
try_configure_case(localhost TRUE "" -DKESTROVA_SERVER_URL=http://localhost:9000/api/)
try_configure_case(ipv6_loopback TRUE "" -DKESTROVA_SERVER_URL=http://[::1]:9000/)
try_configure_case(https_shop TRUE "kUpdateUrl = \"https://shop.example/index.php?g=publicapi&m=version&a=checkvostel\""
                   -DKESTROVA_SERVER_URL=https://shop.example/)
try_configure_case(http_shop FALSE "the password and the session token would travel in clear text"
                   -DKESTROVA_SERVER_URL=http://shop.example/)
try_configure_case(http_upper_case FALSE "KESTROVA_ALLOW_PLAIN_HTTP=ON" -DKESTROVA_SERVER_URL=HTTP://Shop.Example/)
try_configure_case(http_loopback_lookalike FALSE "" -DKESTROVA_SERVER_URL=http://127.0.0.1.shop.example/)
try_configure_case(http_userinfo_trick FALSE "" -DKESTROVA_SERVER_URL=http://127.0.0.1@shop.example/)
try_configure_case(http_update_only FALSE "KESTROVA_UPDATE_URL"
                   -DKESTROVA_SERVER_URL=https://shop.example/ -DKESTROVA_UPDATE_URL=http://updates.example/check)
try_configure_case(http_allowed TRUE "clear text"
                   -DKESTROVA_SERVER_URL=http://shop.example/ -DKESTROVA_ALLOW_PLAIN_HTTP=ON)

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "plain http check failed:${failures}")
endif()
message(STATUS "plain http check: all cases passed")
