// A stand-in for WebView2Loader.dll, for the window tests under Wine, which
// has no WebView2 runtime. It follows the documented contract of the calls
// the window makes, renders nothing, and:
// - records every call it receives, one line each, to the file named by
//   BRINMOOR_WEBVIEW2_RECORD, led by "ui" or "other" (the thread: the one that
//   called the loader's functions, which is the window's, or another);
// - reads commands, one line each, from the file named by
//   BRINMOOR_WEBVIEW2_COMMANDS, polled on the window's thread, and acts as the
//   web view would (see `run_command`).
// Methods the window does not use answer E_NOTIMPL. Written against the C
// form of the SDK's header, whose method tables name every slot.

#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <WebView2.h>
#include <objidl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// --- text and the record ---

std::string narrow(const wchar_t* text) {
  // Optional arguments, such as the browser folder, may arrive as null; they turn into empty text,
  // so callers can record them without a check.
  if (text == nullptr) return {};
  // The first call only measures. The size counts the terminator, so "ui" gives 3 and the string
  // is made 2 long; a failed conversion gives 0 and ends as empty text.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  // A size of 1 is the terminator alone, with nothing to convert. Otherwise the terminator lands
  // on the one the string already keeps past its end.
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The reverse of narrow, with the same two calls and the same result for empty or unconvertible
// text. It reads up to the first null character.
std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

// Returns text the COM way: the caller owns the block and frees it with CoTaskMemFree. Each call
// makes a new copy, so what the window holds does not depend on how long the event arguments live.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  // One character more than the size, so that the terminator is copied too.
  std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

// Unset, empty and overlong values all come back as empty text. For a value that does not fit, the
// call returns the size needed, which is at least 1024 and so fails the comparison; 1023
// characters is the longest value accepted.
std::string env(const char* name) {
  char value[1024];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
  return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

// Set at the start of both exported functions, before they record anything, so their own lines are
// already led by "ui". The dialog command also uses it to find the window's message boxes.
DWORD ui_thread = 0;
std::mutex record_mutex;

// Opens, appends to and closes the file for each line, so a test can follow the record while the
// window runs. The lock keeps lines from two threads from mixing. With no path set, nothing is
// recorded.
void record(const std::string& line) {
  const std::lock_guard lock(record_mutex);
  const std::string path = env("BRINMOOR_WEBVIEW2_RECORD");
  if (path.empty()) return;
  std::ofstream file(path, std::ios::app | std::ios::binary);
  file << (GetCurrentThreadId() == ui_thread ? "ui " : "other ") << line << '\n';
}

// --- COM plumbing in the C form ---

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// A method table whose every slot answers E_NOTIMPL; the used ones are then
// set by name. (Calling a slot of another signature is safe on x64, where
// the caller cleans up.)
template <typename Vtbl>
Vtbl unimplemented() {
  // Left uninitialised on purpose: the loop below fills it completely, slot by slot.
  Vtbl table;
  using Slot = HRESULT(STDMETHODCALLTYPE*)();
  // A table is nothing but function pointers. If its size were not a multiple of one, the last
  // copy in the loop would write past its end.
  static_assert(sizeof(Vtbl) % sizeof(Slot) == 0);
  const Slot slot = &not_implemented;
  for (std::size_t offset = 0; offset < sizeof(Vtbl); offset += sizeof(Slot))
    std::memcpy(reinterpret_cast<char*>(&table) + offset, &slot, sizeof(slot));
  return table;
}

// Every object: its method table first (no virtual functions anywhere, so
// nothing comes before it), then its count, the interfaces it answers to and
// its data. Release deletes it as its own class.
template <typename Interface>
struct Object {
  // Each constructor points this at a static table, built once and shared by all objects of that
  // class.
  const void* vtable;
  // Starts at one for the code that calls new, which must therefore release the object once, even
  // after handing it to a handler.
  std::atomic<ULONG> references{1};
  // The interfaces besides IUnknown, which query accepts for every object.
  std::vector<IID> ids;

  // A reinterpret_cast, as this type is not derived from the interface: it only has the same
  // layout, a table pointer at its start.
  Interface* as() { return reinterpret_cast<Interface*>(this); }
};

// The way back from an interface pointer to its object. Nothing checks the type, so the pointer
// must come from an object of class T made here.
template <typename T, typename Interface>
T* self(Interface* pointer) {
  return reinterpret_cast<T*>(pointer);
}

template <typename T, typename Interface>
ULONG STDMETHODCALLTYPE add_ref(Interface* pointer) {
  return ++self<T>(pointer)->references;
}

// Decides on the value the decrement itself returned. Reading the count again could let two
// threads both see zero, and after the delete there is no object left to read.
template <typename T, typename Interface>
ULONG STDMETHODCALLTYPE release(Interface* pointer) {
  const ULONG left = --self<T>(pointer)->references;
  if (left == 0) delete self<T>(pointer);
  return left;
}

// Follows the COM rules: the result is set to null before the id is checked, and a successful
// answer carries a reference that the caller must release.
template <typename T, typename Interface>
HRESULT STDMETHODCALLTYPE query(Interface* pointer, REFIID id, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  T* object = self<T>(pointer);
  bool known = IsEqualIID(id, IID_IUnknown);
  // One pointer serves all listed ids, because a later version's table begins with the slots of
  // the earlier ones.
  for (const IID& own : object->ids) known = known || IsEqualIID(id, own);
  if (!known) return E_NOINTERFACE;
  ++object->references;
  *out = pointer;
  return S_OK;
}

// Sets QueryInterface, AddRef and Release of a table for class T.
template <typename T, typename Vtbl>
Vtbl unknown_table() {
  // Starts from a table full of E_NOTIMPL, so a slot that a class does not set still gives an
  // answer instead of a jump to nowhere.
  Vtbl table = unimplemented<Vtbl>();
  // Only the class is named here; the interface parameter is deduced from the type of the slot
  // being set.
  table.QueryInterface = &query<T>;
  table.AddRef = &add_ref<T>;
  table.Release = &release<T>;
  return table;
}

// Event handlers added by the window, kept with a reference each.
template <typename Handler>
struct Handlers {
  std::vector<Handler*> list;
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    // The window may drop its own reference right after adding the handler, so the list needs one
    // to keep it alive.
    handler->lpVtbl->AddRef(handler);
    list.push_back(handler);
    // The position counted from one: the first handler gets 1, the second 2. Nothing is ever taken
    // off the list, so a token is not used twice.
    token->value = static_cast<std::int64_t>(list.size());
    return S_OK;
  }
  template <typename... Args>
  void invoke(Args... args) {
    // Runs over a copy, so a handler that adds another one while it is called does not upset the
    // loop; the new handler takes part from the next event on.
    for (Handler* handler : std::vector<Handler*>(list)) handler->lpVtbl->Invoke(handler, args...);
  }
};

// --- running later on the window's thread ---

constexpr UINT run_message = WM_APP + 7;
// Created once by start_helper. Its messages are handled on the thread that made it, which is how
// posted work and commands reach the window's thread.
HWND helper_window = nullptr;

// Ownership of the copied function travels in the message, and helper_procedure deletes it after
// running it. start_helper must come first: a message posted to a null window would go to the
// thread's queue and never reach that procedure.
void later(std::function<void()> work) {
  PostMessageW(helper_window, run_message, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

// --- settings ---

struct Settings : Object<ICoreWebView2Settings4> {
  Settings() {
    static const auto table = make_table();
    vtable = &table;
    // The object answers to all four versions, so the window can start from the plain settings and
    // query its way up to the later ones.
    ids = {IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3,
           IID_ICoreWebView2Settings4};
  }
  static ICoreWebView2Settings4Vtbl make_table();
};

// A setter records and keeps nothing, and the matching getter stays E_NOTIMPL. Turning off the
// status bar, for example, leaves the line "setting IsStatusBarEnabled=0"; any value other than
// zero is written as 1. The macro expects a local variable named table.
#define RECORDED_SETTING(Name)                                            \
  table.put_##Name = [](ICoreWebView2Settings4*, BOOL value) -> HRESULT { \
    record(std::string("setting " #Name "=") + (value ? "1" : "0"));      \
    return S_OK;                                                          \
  };

ICoreWebView2Settings4Vtbl Settings::make_table() {
  auto table = unknown_table<Settings, ICoreWebView2Settings4Vtbl>();
  // The setters come from several versions of the settings interface but all fit in the one
  // version 4 table. A setting left out of this list answers E_NOTIMPL and leaves no line.
  RECORDED_SETTING(IsScriptEnabled)
  RECORDED_SETTING(IsWebMessageEnabled)
  RECORDED_SETTING(AreDefaultScriptDialogsEnabled)
  RECORDED_SETTING(IsStatusBarEnabled)
  RECORDED_SETTING(AreDevToolsEnabled)
  RECORDED_SETTING(AreDefaultContextMenusEnabled)
  RECORDED_SETTING(AreHostObjectsAllowed)
  RECORDED_SETTING(IsZoomControlEnabled)
  RECORDED_SETTING(IsBuiltInErrorPageEnabled)
  RECORDED_SETTING(AreBrowserAcceleratorKeysEnabled)
  RECORDED_SETTING(IsPasswordAutosaveEnabled)
  RECORDED_SETTING(IsGeneralAutofillEnabled)
  return table;
}

// --- event arguments ---

struct WebMessageArgs : Object<ICoreWebView2WebMessageReceivedEventArgs> {
  // Both come from the message command: the first word after the verb and the rest of the line.
  std::wstring source, text;
  WebMessageArgs(std::wstring source, std::wstring text) : source(std::move(source)), text(std::move(text)) {
    static const auto table = [] {
      auto t = unknown_table<WebMessageArgs, ICoreWebView2WebMessageReceivedEventArgsVtbl>();
      t.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* p, LPWSTR* out) {
        return copy_out(self<WebMessageArgs>(p)->source, out);
      };
      // Only the string form of a message is offered; asking for it as JSON answers E_NOTIMPL.
      t.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* p, LPWSTR* out) {
        return copy_out(self<WebMessageArgs>(p)->text, out);
      };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2WebMessageReceivedEventArgs};
  }
};

struct NavigationArgs : Object<ICoreWebView2NavigationStartingEventArgs> {
  std::wstring uri;
  // Starts as FALSE, so a navigation counts as allowed unless a handler sets it. run_command reads
  // it once the handlers have returned.
  BOOL cancel = FALSE;
  explicit NavigationArgs(std::wstring uri) : uri(std::move(uri)) {
    static const auto table = [] {
      auto t = unknown_table<NavigationArgs, ICoreWebView2NavigationStartingEventArgsVtbl>();
      t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* p, LPWSTR* out) {
        return copy_out(self<NavigationArgs>(p)->uri, out);
      };
      t.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* p, BOOL* out) {
        *out = self<NavigationArgs>(p)->cancel;
        return S_OK;
      };
      t.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* p, BOOL value) {
        self<NavigationArgs>(p)->cancel = value;
        return S_OK;
      };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2NavigationStartingEventArgs};
  }
};

struct NavigationCompletedArgs : Object<ICoreWebView2NavigationCompletedEventArgs> {
  // All that the event tells: asking for the error status behind a failure answers E_NOTIMPL.
  BOOL success;
  explicit NavigationCompletedArgs(BOOL success) : success(success) {
    static const auto table = [] {
      auto t = unknown_table<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgsVtbl>();
      t.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs* p, BOOL* out) {
        *out = self<NavigationCompletedArgs>(p)->success;
        return S_OK;
      };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2NavigationCompletedEventArgs};
  }
};

struct NewWindowArgs : Object<ICoreWebView2NewWindowRequestedEventArgs> {
  std::wstring uri;
  // Together with window_given this is the handler's whole answer; run_command records both after
  // the event.
  BOOL handled = FALSE;
  bool window_given = false;
  explicit NewWindowArgs(std::wstring uri) : uri(std::move(uri)) {
    static const auto table = [] {
      auto t = unknown_table<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgsVtbl>();
      t.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* p, LPWSTR* out) {
        return copy_out(self<NewWindowArgs>(p)->uri, out);
      };
      t.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* p, BOOL value) {
        self<NewWindowArgs>(p)->handled = value;
        return S_OK;
      };
      t.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* p, BOOL* out) {
        *out = self<NewWindowArgs>(p)->handled;
        return S_OK;
      };
      // Notes only that a window was offered. The pointer is neither kept nor given a reference,
      // and a null one counts as given too.
      t.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* p, ICoreWebView2*) {
        self<NewWindowArgs>(p)->window_given = true;
        return S_OK;
      };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2NewWindowRequestedEventArgs};
  }
};

struct ProcessFailedArgs : Object<ICoreWebView2ProcessFailedEventArgs> {
  // Taken from the command as it stands, so a test can raise kinds that the window has no special
  // case for.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind(kind) {
    static const auto table = [] {
      auto t = unknown_table<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgsVtbl>();
      t.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* p,
                                   COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
        *out = self<ProcessFailedArgs>(p)->kind;
        return S_OK;
      };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2ProcessFailedEventArgs};
  }
};

struct Request : Object<ICoreWebView2WebResourceRequest> {
  std::wstring uri;
  explicit Request(std::wstring uri) : uri(std::move(uri)) {
    static const auto table = [] {
      auto t = unknown_table<Request, ICoreWebView2WebResourceRequestVtbl>();
      t.get_Uri = [](ICoreWebView2WebResourceRequest* p, LPWSTR* out) {
        return copy_out(self<Request>(p)->uri, out);
      };
      // Every request is a GET: the resource command carries only an address.
      t.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* out) { return copy_out(L"GET", out); };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2WebResourceRequest};
  }
};

// Filled in directly by CreateWebResourceResponse and read directly by the resource command. Apart
// from the three of IUnknown, its slots answer E_NOTIMPL.
struct Response : Object<ICoreWebView2WebResourceResponse> {
  // Holds a reference taken at creation and given back in the destructor; null means a response
  // without a body.
  IStream* content = nullptr;
  int status = 0;
  std::wstring reason, headers;
  Response() {
    static const auto table = unknown_table<Response, ICoreWebView2WebResourceResponseVtbl>();
    vtable = &table;
    ids = {IID_ICoreWebView2WebResourceResponse};
  }
  ~Response() {
    if (content != nullptr) content->lpVtbl->Release(content);
  }
  std::string body() const {
    std::string bytes;
    if (content == nullptr) return bytes;
    // Rewinds first, so the body is read whole wherever the window left the stream's position
    // after filling it.
    LARGE_INTEGER start{};
    content->lpVtbl->Seek(content, start, STREAM_SEEK_SET, nullptr);
    char chunk[4096];
    ULONG read = 0;
    // The end can show as a success with no bytes, so the count is checked as well. A short last
    // read may answer S_FALSE, which still counts as success, and its bytes are kept.
    while (SUCCEEDED(content->lpVtbl->Read(content, chunk, sizeof(chunk), &read)) && read > 0)
      bytes.append(chunk, read);
    return bytes;
  }
};

struct ResourceArgs : Object<ICoreWebView2WebResourceRequestedEventArgs> {
  // Owned from the start: new gives the count of one that the destructor releases.
  Request* request;
  Response* response = nullptr;
  explicit ResourceArgs(std::wstring uri) : request(new Request(std::move(uri))) {
    static const auto table = [] {
      auto t = unknown_table<ResourceArgs, ICoreWebView2WebResourceRequestedEventArgsVtbl>();
      t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* p,
                         ICoreWebView2WebResourceRequest** out) {
        Request* request = self<ResourceArgs>(p)->request;
        // The caller releases what it gets, so it needs a reference beyond the one these arguments
        // hold.
        ++request->references;
        *out = request->as();
        return S_OK;
      };
      t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* p,
                          ICoreWebView2WebResourceResponse* value) {
        auto* args = self<ResourceArgs>(p);
        // The new reference is taken before the old one is dropped. The other way round, setting
        // the same response again could delete it before it is stored. The pointer must be one
        // made by CreateWebResourceResponse here, as it is cast to that class.
        if (value != nullptr) ++self<Response>(value)->references;
        if (args->response != nullptr) release<Response>(args->response->as());
        args->response = self<Response>(value);
        return S_OK;
      };
      t.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
        *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
      };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2WebResourceRequestedEventArgs};
  }
  ~ResourceArgs() {
    release<Request>(request->as());
    if (response != nullptr) release<Response>(response->as());
  }
};

// --- the view and its controller ---

struct View : Object<ICoreWebView2> {
  // The view owns the first reference and releases it in its destructor; a window still holding
  // the settings keeps them alive.
  Settings* settings = new Settings();
  // Both lists take the same handler type but stay apart, so a test can send a navigation to the
  // page's handlers or to the frames' handlers alone.
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting, frame_navigation_starting;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;

  View();
  ~View() { release<Settings>(settings->as()); }
};

View::View() {
  // Calls into the view only leave a record or store a handler. Events never follow from them by
  // themselves: they are raised by run_command alone.
  static const auto table = [] {
    auto t = unknown_table<View, ICoreWebView2Vtbl>();
    t.get_Settings = [](ICoreWebView2* p, ICoreWebView2Settings** out) {
      Settings* settings = self<View>(p)->settings;
      // Given out with a reference of its own, as COM requires for a returned interface.
      ++settings->references;
      *out = reinterpret_cast<ICoreWebView2Settings*>(settings);
      return S_OK;
    };
    // No NavigationStarting or NavigationCompleted follows; a test that needs them sends the
    // navigate and navigation-completed commands itself.
    t.Navigate = [](ICoreWebView2*, LPCWSTR uri) {
      record("Navigate " + narrow(uri));
      return S_OK;
    };
    t.Reload = [](ICoreWebView2*) {
      record("Reload");
      return S_OK;
    };
    t.PostWebMessageAsJson = [](ICoreWebView2*, LPCWSTR json) {
      record("PostWebMessageAsJson " + narrow(json));
      return S_OK;
    };
    t.AddWebResourceRequestedFilter = [](ICoreWebView2*, LPCWSTR uri,
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
      // The context is written as its number in the SDK's enumeration.
      record("AddWebResourceRequestedFilter " + narrow(uri) + " " + std::to_string(context));
      return S_OK;
    };
    t.add_NavigationStarting = [](ICoreWebView2* p, ICoreWebView2NavigationStartingEventHandler* h,
                                  EventRegistrationToken* token) {
      // Recorded before the handler is stored, so the line appears even if the add is refused for
      // a null pointer. The other add functions keep the same order.
      record("add_NavigationStarting");
      return self<View>(p)->navigation_starting.add(h, token);
    };
    t.add_FrameNavigationStarting = [](ICoreWebView2* p, ICoreWebView2NavigationStartingEventHandler* h,
                                       EventRegistrationToken* token) {
      record("add_FrameNavigationStarting");
      return self<View>(p)->frame_navigation_starting.add(h, token);
    };
    t.add_NavigationCompleted = [](ICoreWebView2* p, ICoreWebView2NavigationCompletedEventHandler* h,
                                   EventRegistrationToken* token) {
      record("add_NavigationCompleted");
      return self<View>(p)->navigation_completed.add(h, token);
    };
    t.add_NewWindowRequested = [](ICoreWebView2* p, ICoreWebView2NewWindowRequestedEventHandler* h,
                                  EventRegistrationToken* token) {
      record("add_NewWindowRequested");
      return self<View>(p)->new_window.add(h, token);
    };
    t.add_WebMessageReceived = [](ICoreWebView2* p, ICoreWebView2WebMessageReceivedEventHandler* h,
                                  EventRegistrationToken* token) {
      record("add_WebMessageReceived");
      return self<View>(p)->web_message.add(h, token);
    };
    t.add_ProcessFailed = [](ICoreWebView2* p, ICoreWebView2ProcessFailedEventHandler* h,
                             EventRegistrationToken* token) {
      record("add_ProcessFailed");
      return self<View>(p)->process_failed.add(h, token);
    };
    t.add_WebResourceRequested = [](ICoreWebView2* p, ICoreWebView2WebResourceRequestedEventHandler* h,
                                    EventRegistrationToken* token) {
      record("add_WebResourceRequested");
      return self<View>(p)->resource_requested.add(h, token);
    };
    // Does nothing but record, so that a test can tell from the record whether the window exposed
    // an object to the page.
    t.AddHostObjectToScript = [](ICoreWebView2*, LPCWSTR name, VARIANT*) {
      record("AddHostObjectToScript " + narrow(name));
      return S_OK;
    };
    return t;
  }();
  vtable = &table;
  // Only the first version of the interface: a query for a later one gets E_NOINTERFACE.
  ids = {IID_ICoreWebView2};
}

// The view that commands act on. It holds no reference: the pointer is set when a controller is
// made and cleared when that controller is closed.
View* current_view = nullptr;  // the window's thread only
// The parent given with the latest controller request; the window commands resize, move, activate
// and close this one.
HWND parent_window = nullptr;
// Set by a command and used up by the next controller request.
bool fail_next_controller = false;

struct Controller : Object<ICoreWebView2Controller> {
  View* view = new View();
  Controller() {
    static const auto table = [] {
      auto t = unknown_table<Controller, ICoreWebView2ControllerVtbl>();
      t.put_IsVisible = [](ICoreWebView2Controller*, BOOL visible) {
        record(std::string("put_IsVisible ") + (visible ? "1" : "0"));
        return S_OK;
      };
      t.put_Bounds = [](ICoreWebView2Controller*, RECT bounds) {
        record("put_Bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
               std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
        return S_OK;
      };
      t.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
        record("MoveFocus " + std::to_string(reason));
        return S_OK;
      };
      t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) {
        record("NotifyParentWindowPositionChanged");
        return S_OK;
      };
      t.Close = [](ICoreWebView2Controller* p) {
        record("Close");
        // Cleared only if it is still this controller's view, so closing an old controller late
        // does not cut off a newer one. Afterwards, commands that need a view record "no web view
        // for" instead of raising events.
        if (current_view == self<Controller>(p)->view) current_view = nullptr;
        return S_OK;
      };
      t.get_CoreWebView2 = [](ICoreWebView2Controller* p, ICoreWebView2** out) {
        View* view = self<Controller>(p)->view;
        ++view->references;
        *out = view->as();
        return S_OK;
      };
      t.get_ParentWindow = [](ICoreWebView2Controller*, HWND* out) {
        *out = parent_window;
        return S_OK;
      };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2Controller};
  }
  // Drops only the controller's reference: a window that still holds the view keeps it alive past
  // its controller.
  ~Controller() { release<View>(view->as()); }
};

struct Environment : Object<ICoreWebView2Environment> {
  Environment() {
    static const auto table = [] {
      auto t = unknown_table<Environment, ICoreWebView2EnvironmentVtbl>();
      t.CreateCoreWebView2Controller =
          [](ICoreWebView2Environment*, HWND parent,
             ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
            record("CreateCoreWebView2Controller");
            if (handler == nullptr) return E_POINTER;
            parent_window = parent;
            // The caller may release the handler as soon as this function returns, but the work
            // runs later, so it needs a reference until then.
            handler->lpVtbl->AddRef(handler);
            // Read and reset at the request, not when the work runs, so exactly one request fails
            // and a retry succeeds.
            const bool fail = std::exchange(fail_next_controller, false);
            // The answer comes through the message loop after this call has returned, as with the
            // real loader, so the window has to pump messages to get its controller.
            later([handler, fail] {
              if (fail) {
                handler->lpVtbl->Invoke(handler, E_FAIL, nullptr);
              } else {
                auto* controller = new Controller();
                // Set before the handler runs, so the view can already take commands if the
                // handler lets messages through.
                current_view = controller->view;
                handler->lpVtbl->Invoke(handler, S_OK, controller->as());
                // Gives up the creator's reference. A handler that wants to keep the controller
                // must have added its own during Invoke.
                release<Controller>(controller->as());
              }
              handler->lpVtbl->Release(handler);
            });
            return S_OK;
          };
      t.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status,
                                       LPCWSTR reason, LPCWSTR headers,
                                       ICoreWebView2WebResourceResponse** out) {
        auto* response = new Response();
        // Matches the release in the response's destructor, so the window may release its stream
        // right after this call.
        if (content != nullptr) content->lpVtbl->AddRef(content);
        response->content = content;
        response->status = status;
        // A null reason or header text is stored as empty, since a wstring cannot be built from
        // null.
        response->reason = reason == nullptr ? L"" : reason;
        response->headers = headers == nullptr ? L"" : headers;
        *out = response->as();
        return S_OK;
      };
      t.get_BrowserVersionString = [](ICoreWebView2Environment*, LPWSTR* out) {
        return copy_out(L"0.0.0.0-standin", out);
      };
      return t;
    }();
    vtable = &table;
    ids = {IID_ICoreWebView2Environment};
  }
};

// --- what the test asks for ---

template <typename T>
void hand_over(T* args, auto&& invoke) {
  // For events whose arguments carry no answer back. The creator's reference is dropped straight
  // after the handlers return; commands that record an answer release their arguments themselves,
  // after reading it.
  invoke(args->as());
  release<T>(args->as());
}

std::string rest_of(std::istringstream& line) {
  std::string rest;
  // Skips the blanks after the previous word and keeps those inside the rest, so a message text
  // may hold several words. If nothing is left, the result is empty.
  std::getline(line >> std::ws, rest);
  return rest;
}

// One command of the test:
//   message SOURCE TEXT            a web message from the page at SOURCE
//   navigate URI | frame-navigate URI | new-window URI | resource URI
//   navigation-completed 1|0       the page finished loading (or failed to)
//   process-failed KIND            a process of the web view ended (its kind's number)
//   fail-next-controller           the next controller cannot be made
//   resize W H | move X Y | activate | close    the window, as the user would
//   client-size                    records the window's client size and DPI
//   dialog                         records the open message box's text and presses OK
void run_command(const std::string& text) {
  std::istringstream line(text);
  std::string verb;
  line >> verb;
  // Written before the command acts, so what it causes on this thread comes after this line in the
  // record.
  record("command " + text);
  View* view = current_view;
  if (verb == "resize" || verb == "move") {
    int a = 0, b = 0;
    line >> a >> b;
    // The same two numbers are passed as position and as size, and the flag drops the pair not
    // meant: "resize 800 600" ignores the position, "move 800 600" the size.
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (verb == "resize" ? SWP_NOMOVE : SWP_NOSIZE);
    SetWindowPos(parent_window, nullptr, a, b, a, b, flags);
  } else if (verb == "activate") {
    // Sent, so the window has handled it before the next command runs; close below is posted and
    // is handled only after this function has returned to the message loop.
    SendMessageW(parent_window, WM_ACTIVATE, WA_ACTIVE, 0);
  } else if (verb == "close") {
    PostMessageW(parent_window, WM_CLOSE, 0, 0);
  } else if (verb == "client-size") {
    RECT client{};
    GetClientRect(parent_window, &client);
    record("client-size " + std::to_string(client.right - client.left) + " " +
           std::to_string(client.bottom - client.top) + " dpi " +
           std::to_string(GetDpiForWindow(parent_window)));
  } else if (verb == "dialog") {
    HWND dialog = nullptr;
    // Looks only at windows of the window's thread and takes the first of the standard dialog
    // class; returning FALSE ends the search. This works while a message box is open because the
    // box runs a message loop of its own, which keeps the helper's timer going.
    EnumThreadWindows(
        ui_thread,
        [](HWND window, LPARAM found) -> BOOL {
          wchar_t type[16] = {};
          GetClassNameW(window, type, 16);
          if (std::wstring_view(type) != L"#32770") return TRUE;
          *reinterpret_cast<HWND*>(found) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr) {
      record("no dialog");
    } else {
      wchar_t text[2048] = {};
      GetDlgItemTextW(dialog, 0xFFFF, text, 2048);
      std::string line = narrow(text);
      // Line breaks become blanks, because the record holds one line for each entry.
      for (auto& c : line)
        if (c == '\r' || c == '\n') c = ' ';
      record("dialog " + line);
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
  } else if (verb == "fail-next-controller") {
    fail_next_controller = true;
  } else if (view == nullptr) {
    // The commands above work without a view; those below need one, so this single check covers
    // them. An unknown verb also ends here while there is no view.
    record("no web view for: " + text);
  } else if (verb == "message") {
    std::string source;
    line >> source;
    // The source is one word without blanks, and everything after it is the message.
    hand_over(new WebMessageArgs(widen(source), widen(rest_of(line))),
              [view](auto* args) { view->web_message.invoke(view->as(), args); });
  } else if (verb == "navigate" || verb == "frame-navigate") {
    auto* args = new NavigationArgs(widen(rest_of(line)));
    (verb == "navigate" ? view->navigation_starting : view->frame_navigation_starting)
        .invoke(view->as(), args->as());
    // Reads the handlers' decision, so it must come before the release, which may delete the
    // arguments.
    record(verb + " " + narrow(args->uri.c_str()) + " cancel=" + (args->cancel ? "1" : "0"));
    release<NavigationArgs>(args->as());
  } else if (verb == "navigation-completed") {
    int success = 0;
    // A missing or unreadable number leaves 0, so the page then counts as failed.
    line >> success;
    hand_over(new NavigationCompletedArgs(success != 0),
              [view](auto* args) { view->navigation_completed.invoke(view->as(), args); });
  } else if (verb == "new-window") {
    auto* args = new NewWindowArgs(widen(rest_of(line)));
    view->new_window.invoke(view->as(), args->as());
    record("new-window " + narrow(args->uri.c_str()) + " handled=" + (args->handled ? "1" : "0") +
           " window-given=" + (args->window_given ? "1" : "0"));
    release<NewWindowArgs>(args->as());
  } else if (verb == "resource") {
    auto* args = new ResourceArgs(widen(rest_of(line)));
    view->resource_requested.invoke(view->as(), args->as());
    // No handler supplied a response, which the record keeps apart from one with an empty body.
    if (args->response == nullptr) {
      record("resource " + narrow(args->request->uri.c_str()) + " no-response");
    } else {
      const Response& response = *args->response;
      const std::string body = response.body();
      // The body goes to a file of its own, as its bytes may hold line breaks. It is complete
      // before the record line is written, so a test can wait for that line. Each resource command
      // overwrites it, so it must be read before the next one.
      std::ofstream(env("BRINMOOR_WEBVIEW2_RECORD") + ".body", std::ios::binary) << body;
      std::string headers = narrow(response.headers.c_str());
      // Each carriage return and each line feed becomes a bar, so a header break of both shows as
      // two bars.
      for (auto& c : headers)
        if (c == '\r' || c == '\n') c = '|';
      record("resource " + narrow(args->request->uri.c_str()) + " status=" + std::to_string(response.status) +
             " reason=" + narrow(response.reason.c_str()) + " bytes=" + std::to_string(body.size()) +
             " headers=" + headers);
    }
    // Frees the request and the response along with the arguments, so the reference to the
    // response above must not be used after this.
    release<ResourceArgs>(args->as());
  } else if (verb == "process-failed") {
    int kind = 0;
    line >> kind;
    hand_over(new ProcessFailedArgs(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind)),
              [view](auto* args) { view->process_failed.invoke(view->as(), args); });
  } else {
    record("unknown command: " + text);
  }
}

// Offset of the first byte not yet run. It only moves forward, so the test must add to the command
// file and not rewrite it.
std::size_t commands_read = 0;

void read_commands() {
  const std::string path = env("BRINMOOR_WEBVIEW2_COMMANDS");
  if (path.empty()) return;
  std::ifstream file(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (true) {
    const auto end = all.find('\n', commands_read);
    // A line without its end is still being written and waits for the next tick. With
    // "activate\nclose" in the file, activate runs, the offset becomes 9, and close runs once its
    // line feed arrives.
    if (end == std::string::npos) break;
    const std::string text = all.substr(commands_read, end - commands_read);
    // Moved on before the command runs. A handler may open a message box, whose loop lets the
    // timer call this function again; the inner call then starts at the next command instead of
    // repeating this one.
    commands_read = end + 1;
    if (!text.empty()) run_command(text);
  }
}

LRESULT CALLBACK helper_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_message) {
    // Takes back the ownership that later put into the message, so the function is freed once it
    // has run.
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == WM_TIMER) {
    read_commands();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void start_helper() {
  // A second environment shares the first one's window and timer, so commands are not polled
  // twice.
  if (helper_window != nullptr) return;
  WNDCLASSW type{};
  type.lpfnWndProc = helper_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"BrinmoorWebView2Standin";
  RegisterClassW(&type);
  // A message-only window: it is never shown, and a search through the top-level windows does not
  // find it.
  helper_window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  type.hInstance, nullptr);
  // Without a callback the timer arrives as WM_TIMER in helper_procedure, so commands are looked
  // for about every 50 milliseconds while messages are pumped.
  SetTimer(helper_window, 1, 50, nullptr);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder, LPWSTR* version) {
  ui_thread = GetCurrentThreadId();
  record("GetAvailableCoreWebView2BrowserVersionString " + narrow(folder));
  // A version string with a success code tells the window that a runtime is installed.
  return copy_out(L"0.0.0.0-standin", version);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ui_thread = GetCurrentThreadId();
  // Must come before the call to later below, which posts to this window, and on this thread,
  // which then runs the commands.
  start_helper();
  std::string schemes;
  if (options != nullptr) {
    ICoreWebView2EnvironmentOptions4* options4 = nullptr;
    // Custom schemes belong to version 4 of the options. An options object without it is accepted
    // and simply adds no schemes to the record.
    if (SUCCEEDED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4,
                                                  reinterpret_cast<void**>(&options4)))) {
      UINT32 count = 0;
      ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
      if (SUCCEEDED(options4->lpVtbl->GetCustomSchemeRegistrations(options4, &count, &registrations))) {
        for (UINT32 i = 0; i < count; ++i) {
          LPWSTR name = nullptr;
          // The name starts as null, so if the call fails the record shows an empty scheme, and
          // CoTaskMemFree accepts null.
          registrations[i]->lpVtbl->get_SchemeName(registrations[i], &name);
          schemes += " scheme=" + narrow(name);
          CoTaskMemFree(name);
          // The caller owns both the array and a reference to each entry, so the entries are
          // released one by one before the array is freed.
          registrations[i]->lpVtbl->Release(registrations[i]);
        }
        CoTaskMemFree(registrations);
      }
      options4->lpVtbl->Release(options4);
    }
  }
  // Recorded ahead of the check for a handler, so even a refused call leaves its line.
  record("CreateCoreWebView2EnvironmentWithOptions browser=" + narrow(browser_folder) +
         " data=" + narrow(user_data_folder) + schemes);
  if (handler == nullptr) return E_POINTER;
  handler->lpVtbl->AddRef(handler);
  // The handler is called from the message loop, never from inside this call. The reference taken
  // above keeps it alive until then and is given back once it has run.
  later([handler] {
    auto* environment = new Environment();
    handler->lpVtbl->Invoke(handler, S_OK, environment->as());
    release<Environment>(environment->as());
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}
