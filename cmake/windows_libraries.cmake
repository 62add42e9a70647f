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
# The static zlib: the programs travel without DLLs.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# Each file becomes an imported library that needs the next one and, the
# last, LIBRARIES: so the linker meets a library before what it needs, also
# where another library needs the same (zlib) earlier on the command line.
function(windows_library target)
  cmake_parse_arguments(PARSE_ARGV 1 library "" "" "FILES;LIBRARIES;DEFINITIONS")
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${deps}/include)
  target_compile_definitions(${target} INTERFACE ${library_DEFINITIONS})
  set(needs ${library_LIBRARIES})
  list(REVERSE library_FILES)
  foreach(file IN LISTS library_FILES)
    string(MAKE_C_IDENTIFIER "windows_${file}" file_target)
    add_library(${file_target} STATIC IMPORTED GLOBAL)
    set_target_properties(${file_target} PROPERTIES
      IMPORTED_LOCATION ${deps}/lib/${file} INTERFACE_LINK_LIBRARIES "${needs}")
    set(needs ${file_target})
  endforeach()
  target_link_libraries(${target} INTERFACE ${needs})
endfunction()

windows_library(PkgConfig::BROTLI
  FILES libbrotlienc-static.a libbrotlidec-static.a libbrotlicommon-static.a)
windows_library(PkgConfig::LIBZIP FILES libzip.a LIBRARIES ZLIB::ZLIB bcrypt advapi32 DEFINITIONS ZIP_STATIC)
windows_library(PkgConfig::CURL
  FILES libcurl.a
  LIBRARIES ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32 normaliz
  DEFINITIONS CURL_STATICLIB)
# libsodium has a folder of its own in the same cache (scripts/setup-windows-libsodium).
if(NOT BRINMOOR_WINDOWS_SODIUM OR NOT EXISTS ${BRINMOOR_WINDOWS_SODIUM}/complete)
  message(FATAL_ERROR "BRINMOOR_WINDOWS_SODIUM must name the folder scripts/setup-windows-libsodium built")
endif()
add_library(PkgConfig::SODIUM STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${BRINMOOR_WINDOWS_SODIUM}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${BRINMOOR_WINDOWS_SODIUM}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)
windows_library(nlohmann_json::nlohmann_json)
# Debian's spdlog headers expect an external fmt; both are used header-only.
windows_library(spdlog::spdlog DEFINITIONS SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)
windows_library(PkgConfig::HTTPLIB LIBRARIES ws2_32 crypt32)

add_executable(brinmoor-embed IMPORTED GLOBAL)
set_target_properties(brinmoor-embed PROPERTIES IMPORTED_LOCATION ${BRINMOOR_HOST_EMBED})
