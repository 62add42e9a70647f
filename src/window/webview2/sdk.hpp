#pragma once
// The WebView2 SDK's header, with the interface ids mingw-w64 needs
// (generated from the header at build time).

#include <windows.h>

#include "webview2_uuids.h"
