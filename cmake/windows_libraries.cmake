# The libraries of the Windows build: Debian's mingw zlib, the rest built
# by scripts/setup-windows into BRINMOOR_WINDOWS_DEPS (static libraries and
# headers), under the target names the native build gets from pkg-config.

if(NOT BRINMOOR_WINDOWS_DEPS OR NOT EXISTS ${BRINMOOR_WINDOWS_DEPS}/complete)
  message(FATAL_ERROR "BRINMOOR_WINDOWS_DEPS must name the folder scripts/setup-windows built")
endif()
set(BRINMOOR_HOST_EMBED "" CACHE FILEPATH "brinmoor-embed of the native build, run at build time")
if(NOT EXISTS "${BRINMOOR_HOST_EMBED}")
  message(FATAL_ERROR "BRINMOOR_HOST_EMBED must name brinmoor-embed of the native build")
endif()

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

set(deps ${BRINMOOR_WINDOWS_DEPS})
find_package(ZLIB REQUIRED)

function(windows_library target)
  cmake_parse_arguments(PARSE_ARGV 1 library "" "" "FILES;LIBRARIES;DEFINITIONS")
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  list(TRANSFORM library_FILES PREPEND ${deps}/lib/)
  target_include_directories(${target} SYSTEM INTERFACE ${deps}/include)
  target_link_libraries(${target} INTERFACE ${library_FILES} ${library_LIBRARIES})
  target_compile_definitions(${target} INTERFACE ${library_DEFINITIONS})
endfunction()

windows_library(PkgConfig::BROTLI
  FILES libbrotlienc-static.a libbrotlidec-static.a libbrotlicommon-static.a)
windows_library(PkgConfig::LIBZIP FILES libzip.a LIBRARIES ZLIB::ZLIB bcrypt advapi32 DEFINITIONS ZIP_STATIC)
windows_library(PkgConfig::CURL
  FILES libcurl.a
  LIBRARIES ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32 normaliz
  DEFINITIONS CURL_STATICLIB)
windows_library(nlohmann_json::nlohmann_json)
# Debian's spdlog headers expect an external fmt; both are used header-only.
windows_library(spdlog::spdlog DEFINITIONS SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)
windows_library(PkgConfig::HTTPLIB LIBRARIES ws2_32 crypt32)

add_executable(brinmoor-embed IMPORTED GLOBAL)
set_target_properties(brinmoor-embed PROPERTIES IMPORTED_LOCATION ${BRINMOOR_HOST_EMBED})
