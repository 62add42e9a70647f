# cmake -DSDK_INCLUDE=<package>/build/native/include -DOUTPUT_DIR=<folder> -P uuid_decls.cmake
#
# Makes the SDK's WebView2.h usable with mingw-w64, in OUTPUT_DIR:
# - webview2_uuids.h includes it and gives every interface it declares a
#   __CRT_UUID_DECL, so __uuidof knows them (the header carries them for
#   MSVC's __declspec(uuid) only), and defines BRINMOOR_WEBVIEW2_TARGET_VERSION,
#   the runtime version the SDK was made for (read from the options header's
#   text; that header itself needs WRL and is not used);
# - EventToken.h, the name WebView2.h includes, leads to mingw-w64's eventtoken.h.
set(HEADER ${SDK_INCLUDE}/WebView2.h)
set(OUTPUT ${OUTPUT_DIR}/webview2_uuids.h)
file(STRINGS ${HEADER} lines REGEX "^EXTERN_C __declspec\\(selectany\\) const IID IID_")
set(decls "")
set(count 0)
foreach(line IN LISTS lines)
  # IID_Name = {0x..,0x..,0x..,{0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..}};
  set(x "0x[0-9a-fA-F]+")
  if(NOT line MATCHES "IID_([A-Za-z0-9_]+) = ([{]${x},${x},${x},[{]${x},${x},${x},${x},${x},${x},${x},${x}[}][}])")
    message(FATAL_ERROR "an interface id of an unknown form: ${line}")
  endif()
  set(name ${CMAKE_MATCH_1})
  string(REGEX REPLACE "[{}]" "" parts "${CMAKE_MATCH_2}")
  string(REPLACE "," ", " parts "${parts}")
  string(APPEND decls "__CRT_UUID_DECL(${name}, ${parts})\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count LESS 100)
  message(FATAL_ERROR "only ${count} interface ids found in ${HEADER}")
endif()
file(STRINGS ${SDK_INCLUDE}/WebView2EnvironmentOptions.h target_line
  REGEX "^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT target_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "no target version in ${SDK_INCLUDE}/WebView2EnvironmentOptions.h")
endif()
set(target_version ${CMAKE_MATCH_1})
file(WRITE ${OUTPUT_DIR}/EventToken.h "// Generated: WebView2.h includes this name.\n#pragma once\n#include <eventtoken.h>\n")
file(WRITE ${OUTPUT}.tmp "// Generated from WebView2.h at build time.\n#pragma once\n#include <WebView2.h>\n\n"
  "#define BRINMOOR_WEBVIEW2_TARGET_VERSION L\"${target_version}\"\n\n${decls}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
