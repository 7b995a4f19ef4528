# Build settings of a shop's build, compiled into build_settings.h. The defaults point at the
# stand-in server on loopback.
set(KESTROVA_SERVER_URL "http://127.0.0.1:18080/" CACHE STRING "Shop server address (scheme, host, path ending in /)")
set(KESTROVA_API_TOKEN "0123456789abcdef0123456789abcdef" CACHE STRING "Fixed API token sent as the token field")
set(KESTROVA_UPDATE_URL "" CACHE STRING "Update-check address (empty: the update path under KESTROVA_SERVER_URL)")
set(KESTROVA_SUPPORT_PHONE "400-000-0000" CACHE STRING "Support telephone number")
option(KESTROVA_ALLOW_PLAIN_HTTP
       "Allow plain http to a server other than loopback (password and session token then travel in clear text)" OFF)

# A shop build that names only its server checks for updates there too.
set(KESTROVA_EFFECTIVE_UPDATE_URL "${KESTROVA_UPDATE_URL}")
if(KESTROVA_EFFECTIVE_UPDATE_URL STREQUAL "")
  set(KESTROVA_EFFECTIVE_UPDATE_URL "${KESTROVA_SERVER_URL}index.php?g=publicapi&m=version&a=checkvostel")
endif()

# The host of an address in lower case: after the scheme, without user information and port.
function(kestrova_url_host url out)
  string(REGEX REPLACE "^[A-Za-z][A-Za-z0-9+.-]*://" "" rest "${url}")
  string(REGEX REPLACE "[/?#].*$" "" authority "${rest}")
  string(REGEX REPLACE "^.*@" "" authority "${authority}")
  if(authority MATCHES "^\\[([^]]*)\\]")
    set(host "[${CMAKE_MATCH_1}]")
  else()
    string(REGEX REPLACE ":.*$" "" host "${authority}")
  endif()
  string(TOLOWER "${host}" host)
  set(${out} "${host}" PARENT_SCOPE)
endfunction()

# Sign-in sends the password, and every request the session token: over plain http they would
# cross the network readable by anyone on the way, so only loopback may be reached that way
# unless the build says otherwise.
function(kestrova_require_safe_scheme name url)
  string(TOLOWER "${url}" lowered)
  if(NOT lowered MATCHES "^http://")
    return()
  endif()
  kestrova_url_host("${url}" host)
  if(host STREQUAL "localhost" OR host STREQUAL "[::1]" OR host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    return()
  endif()
  if(KESTROVA_ALLOW_PLAIN_HTTP)
    message(WARNING "${name} uses plain http to ${host}: passwords and session tokens travel in clear text "
                    "(KESTROVA_ALLOW_PLAIN_HTTP=ON).")
    return()
  endif()
  message(FATAL_ERROR "${name} (${url}) uses plain http to ${host}, which is not this machine: the password "
                      "and the session token would travel in clear text. Use https, or, for a shop whose "
                      "server speaks only http, configure with -DKESTROVA_ALLOW_PLAIN_HTTP=ON.")
endfunction()

kestrova_require_safe_scheme(KESTROVA_SERVER_URL "${KESTROVA_SERVER_URL}")
kestrova_require_safe_scheme(KESTROVA_UPDATE_URL "${KESTROVA_EFFECTIVE_UPDATE_URL}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
