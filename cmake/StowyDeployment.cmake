# Deployment values compiled into the app. They are build settings: pass -D... to cmake, or set
# the two backend values in the environment of the first configure (as package builds do, which
# keeps the key out of build logs), to point a build at another backend. The defaults target the
# local development backend (stowy-devserver on its default port), so a plain build runs
# against it.
set(STOWY_DEVELOPMENT_API_BASE_URL "http://127.0.0.1:54321")
set(STOWY_DEVELOPMENT_PUBLISHABLE_KEY "sb_publishable_LocalDevelopmentKeyForStowy0001")
foreach(setting API_BASE_URL PUBLISHABLE_KEY)
    set(_stowy_default "${STOWY_DEVELOPMENT_${setting}}")
    if(DEFINED ENV{STOWY_${setting}})
        set(_stowy_default "$ENV{STOWY_${setting}}")
    endif()
    set(STOWY_${setting} "${_stowy_default}" CACHE STRING "")
endforeach()
set_property(CACHE STOWY_API_BASE_URL PROPERTY HELPSTRING
             "Base URL of the backend service (auth, database and storage APIs)")
set_property(CACHE STOWY_PUBLISHABLE_KEY PROPERTY HELPSTRING
             "Publishable (anonymous) API key of the backend service")
set(STOWY_WEB_SITE_URL "https://stowy.app" CACHE STRING "URL of the product's web site")
set(STOWY_BUILD_NUMBER "1" CACHE STRING "Build number shown beside the version")
option(STOWY_REQUIRE_HOSTED_BACKEND
       "Refuse to configure unless the two backend settings name a hosted backend over HTTPS" OFF)

string(LENGTH "${STOWY_PUBLISHABLE_KEY}" _stowy_key_length)
if(NOT _stowy_key_length EQUAL 46)
    message(WARNING "STOWY_PUBLISHABLE_KEY is ${_stowy_key_length} characters; publishable keys have 46")
endif()

# Release packages must not fall back to the development backend, which only answers on the
# user's own machine and over plain HTTP.
if(STOWY_REQUIRE_HOSTED_BACKEND)
    if(NOT STOWY_API_BASE_URL MATCHES "^https://([^/:]+)(:[0-9]+)?/?$")
        message(FATAL_ERROR "STOWY_API_BASE_URL must be the https:// URL of the hosted backend, "
                            "with a host and no path; it is \"${STOWY_API_BASE_URL}\"")
    endif()
    if(CMAKE_MATCH_1 MATCHES "^(localhost|127\\.[0-9.]+|YOUR-PROJECT.*)$")
        message(FATAL_ERROR "STOWY_API_BASE_URL names ${CMAKE_MATCH_1}, not a hosted backend")
    endif()
    if(STOWY_PUBLISHABLE_KEY STREQUAL STOWY_DEVELOPMENT_PUBLISHABLE_KEY
       OR NOT STOWY_PUBLISHABLE_KEY MATCHES "^sb_publishable_"
       OR STOWY_PUBLISHABLE_KEY MATCHES "^sb_publishable_xxx")
        message(FATAL_ERROR "STOWY_PUBLISHABLE_KEY must be the hosted backend's publishable key")
    endif()
elseif(STOWY_API_BASE_URL STREQUAL STOWY_DEVELOPMENT_API_BASE_URL
       AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    message(WARNING "This ${CMAKE_BUILD_TYPE} build talks to the development backend at "
                    "${STOWY_API_BASE_URL} (stowy-devserver). For a hosted backend, set "
                    "STOWY_API_BASE_URL and STOWY_PUBLISHABLE_KEY.")
endif()

# Development and test builds may trust one more certificate authority, named at run time
# (backend/DevelopmentTrust.h); a build for the hosted backend trusts only the system's.
if(STOWY_REQUIRE_HOSTED_BACKEND)
    set(STOWY_TRUSTS_DEVELOPMENT_CA false)
else()
    set(STOWY_TRUSTS_DEVELOPMENT_CA true)
endif()

configure_file(${CMAKE_SOURCE_DIR}/app/BuildConfig.h.in
               ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
