# Deployment values compiled into the app. They are build settings: pass -D... to cmake to
# point a build at another backend. The defaults target the local development backend
# (stowy-devserver on its default port), so a plain build runs against it.
set(STOWY_API_BASE_URL "http://127.0.0.1:54321" CACHE STRING
    "Base URL of the backend service (auth, database and storage APIs)")
set(STOWY_PUBLISHABLE_KEY "sb_publishable_LocalDevelopmentKeyForStowy0001" CACHE STRING
    "Publishable (anonymous) API key of the backend service")
set(STOWY_WEB_SITE_URL "https://stowy.app" CACHE STRING "URL of the product's web site")
set(STOWY_BUILD_NUMBER "1" CACHE STRING "Build number shown beside the version")

string(LENGTH "${STOWY_PUBLISHABLE_KEY}" _stowy_key_length)
if(NOT _stowy_key_length EQUAL 46)
    message(WARNING "STOWY_PUBLISHABLE_KEY is ${_stowy_key_length} characters; publishable keys have 46")
endif()

configure_file(${CMAKE_SOURCE_DIR}/app/BuildConfig.h.in
               ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
