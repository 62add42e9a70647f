/*
 * Runs the program's main window: a Win32 window with a WebView2 control that shows the embedded
 * interface and answers its calls. `open` creates the window and starts a chain of asynchronous
 * steps, environment, controller, then settings, handlers and first navigation, which a lost
 * browser process sends round again. `State` holds what the steps share, and the window procedure
 * finds it through the window's user data. Calls from the page go to the dispatcher, and replies
 * and channel batches return through the window's message queue, so the web view is touched on the
 * window's thread.
 */
#include "window/webview2/main_window.hpp"

#include <shlwapi.h>

#include "lib/build_config.hpp"
#include "lib/log.hpp"
#include "platform/platform.hpp"
#include "platform/win32/system_text.hpp"
#include "window/core/bridge_call.hpp"
#include "window/core/channel_batcher.hpp"
#include "window/core/navigation.hpp"
#include "window/core/scheme_responder.hpp"
#include "window/webview2/com.hpp"
#include "window/webview2/environment_options.hpp"
#include "window/webview2/window_claim.hpp"

namespace brinmoor::webview2 {
namespace {

// Registration and window creation must use the same name, as Windows finds the window procedure
// by it.
constexpr wchar_t window_class[] = L"BrinmoorManagerMain";
// Carries a heap-allocated function in LPARAM. Numbers from WM_APP up are left to applications, so
// no system message can be mistaken for it.
constexpr UINT run_message = WM_APP + 1;
// The window's inner size in logical pixels (96 per inch).
constexpr int client_width = 1100;
constexpr int client_height = 700;
// Used both to create the window and to compute its frame; if the two differed, the inner size
// would come out wrong.
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
// Process failures in a row, without a page loaded in between, that the
// window recovers from; the next one ends the program.
constexpr int recoveries_in_a_row = 2;

// A null pointer and text that cannot be converted both give an empty string, so callers have no
// error to handle.
std::string narrow_or_empty(const wchar_t* text) {
  return text == nullptr ? std::string() : platform::win32::narrow(text).value_or(std::string());
}

// A string the SDK handed out, freed with CoTaskMemFree.
std::string take_string(LPWSTR text) {
  // The copy has to be made before the memory is freed. A null `text` passes through both calls
  // and gives an empty string.
  std::string result = narrow_or_empty(text);
  CoTaskMemFree(text);
  return result;
}

std::wstring widen_or_empty(std::string_view text) {
  return platform::win32::widen(text).value_or(std::wstring());
}

// An HRESULT is signed while the system's error lookup takes a DWORD; the cast keeps the bits, so
// 0x80004005 stays that code.
std::string hresult_text(HRESULT result) { return platform::win32::error_text(static_cast<DWORD>(result)); }

// The outer size that gives the window an inner size of 1100 by 700 logical
// pixels at `dpi`.
SIZE window_size_for(UINT dpi) {
  // At 144 dpi this is 1100 * 144 / 96 = 1650 by 700 * 144 / 96 = 1050 physical pixels, still
  // without the frame.
  RECT rect{0, 0, MulDiv(client_width, static_cast<int>(dpi), 96),
            MulDiv(client_height, static_cast<int>(dpi), 96)};
  // Grows the rectangle outwards by borders and title bar, which makes left and top negative. The
  // size is therefore taken as a difference of edges and not from right and bottom alone.
  AdjustWindowRectExForDpi(&rect, window_style, FALSE, 0, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

struct MainWindow::State {
  // The sink gets two callbacks: one queues work on the window's thread, the other sends a batch
  // to the page wrapped as {"channel":batch}, which tells it apart from a bridge reply. Both
  // capture `this`, so a State must stay at its address.
  State(const CommandTable& table, const UiFiles& files, const Loader& loader, std::wstring user_data_folder,
        WindowFailures failures)
      : files(files),
        loader(loader),
        user_data_folder(std::move(user_data_folder)),
        failures(std::move(failures)),
        sink([this](std::function<void()> work) { post(std::move(work)); },
             [this](const std::string& batch) { post_json("{\"channel\":" + batch + "}"); }),
        dispatcher(table, pool, sink) {}

  // Runs `work` later on the window's thread and may be called from any thread. A message carries
  // only plain numbers, so the function travels as a heap pointer. Once the message is queued the
  // window procedure owns it; when queuing fails it is deleted here and the caller gets false.
  bool post(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    if (PostMessageW(window, run_message, 0, reinterpret_cast<LPARAM>(boxed)) != 0) return true;
    delete boxed;
    return false;
  }

  void post_json(const std::string& json) {
    // Replies can still be in the queue after the web view was closed or while it is being remade;
    // they are dropped here.
    if (view) view->PostWebMessageAsJson(widen_or_empty(json).c_str());
  }

  void present() {
    // Bringing a minimized window to the foreground does not restore it, so that is done first.
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
  }

  // Keystrokes go to the page from the start and again after every return
  // to the window (Alt+Tab, a click on the title bar).
  void focus_view() {
    if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  // Drop-down lists and dialogs of the page are placed from this.
  void window_moved() {
    if (controller) controller->NotifyParentWindowPositionChanged();
  }

  void fit_view() {
    // WM_SIZE already arrives while the window is being created, long before there is a
    // controller. `on_controller` calls this again to make up for it.
    if (!controller) return;
    RECT bounds;
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
  }

  // The web view ends before the window it lives in.
  void on_destroy() {
    close_web_view();
    // Ends the message loop. The code is the one `close` stored beforehand, or 0 when the user
    // closed the window.
    PostQuitMessage(exit_code);
  }

  // Also used by `recover`. Emptying both pointers makes later calls to `fit_view`, `focus_view`
  // and `post_json` do nothing until a new controller is there.
  void close_web_view() {
    if (controller) controller->Close();
    controller = ComPtr<ICoreWebView2Controller>();
    view = ComPtr<ICoreWebView2>();
  }

  HRESULT create_environment();
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* created);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* created);
  void configure_settings();
  void add_handlers();
  void add_bridge_handler();
  void add_recovery_handlers();
  void creation_failed(const std::string& reason);
  void recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  // Held by reference, so the caller must keep the files and the loader alive as long as the
  // window; a remade web view needs both again.
  const UiFiles& files;
  const Loader& loader;
  const std::wstring user_data_folder;
  WindowFailures failures;
  // Built once and handed to each answer under the brinmoor scheme.
  std::string csp = content_security_policy(BRINMOOR_PAGE_SERVICE_BASE_URL);
  // Null until CreateWindowExW has returned, although the window procedure already works with this
  // State before that.
  HWND window = nullptr;
  int exit_code = 0;
  // Process failures since the page last loaded.
  int failures_in_a_row = 0;
  // Kept after the controller exists because the answers to resource requests are created from it.
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  WorkerPool pool;
  ChannelBatcher sink;
  // Declared after the pool and the sink, since members are built in this order and the dispatcher
  // is constructed from both.
  Dispatcher dispatcher;
};

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO; those get the
  // default handling below.
  auto* state = reinterpret_cast<MainWindow::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // Stores the State pointer that `open` passed as the last argument of CreateWindowExW, so that
    // later messages can find it.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case run_message: {
      // Takes over the function `post` allocated, so it is freed after its single run.
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
      (*work)();
      return 0;
    }
    case WM_SIZE:
      state->fit_view();
      return 0;
    case WM_MOVE:
      state->window_moved();
      // Leaves the switch, so the default procedure sees the move as well.
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) state->focus_view();
      return 0;
    case WM_SETFOCUS:
      state->focus_view();
      return 0;
    case WM_DPICHANGED: {
      // The system's suggestion keeps the logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The rectangle is the suggested outer frame in screen coordinates, while SetWindowPos wants
      // a width and height, hence the differences. The resulting WM_SIZE fits the web view.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      state->on_destroy();
      return 0;
    default:
      // The number of this message is registered at run time, so it cannot be a case label.
      if (message == present_window_message()) {
        state->present();
        log::info(log::app, "window presented for a second launch");
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// Failure can show in two places: in the returned HRESULT when the request could not be started,
// and in the result given to `on_environment` when it failed later. Callers check the first; the
// second is handled there.
HRESULT MainWindow::State::create_environment() {
  return loader.create_environment(nullptr, user_data_folder.c_str(), make_environment_options().get(),
                                   make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                       [this](HRESULT result, ICoreWebView2Environment* created) {
                                         return on_environment(result, created);
                                       })
                                       .get());
}

// A web view that cannot be made at start ends the program; one being
// remade after a failure counts as one more failure.
void MainWindow::State::creation_failed(const std::string& reason) {
  log::error(log::app, "the web view could not be created: " + reason);
  // The count is zero only while no failure is being recovered from, which marks this as the
  // creation at start.
  if (failures_in_a_row == 0) {
    failures.failed(reason);
    return;
  }
  // Passed on as a lost browser because that kind makes everything anew, environment included; a
  // reload would need a web view that does not exist.
  recover(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
}

// Second step of the chain. It returns S_OK even on failure, since the failure has already been
// reported through `creation_failed`.
HRESULT MainWindow::State::on_environment(HRESULT result, ICoreWebView2Environment* created) {
  if (FAILED(result) || created == nullptr) {
    creation_failed("no environment: " + hresult_text(result));
    return S_OK;
  }
  // The pointer is lent for the duration of the callback, so the member needs a reference of its
  // own.
  environment = ComPtr<ICoreWebView2Environment>::share(created);
  const HRESULT started = environment->CreateCoreWebView2Controller(
      window,
      make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          [this](HRESULT result, ICoreWebView2Controller* created) { return on_controller(result, created); })
          .get());
  if (FAILED(started)) creation_failed("no controller: " + hresult_text(started));
  return S_OK;
}

// Last step of the chain, reached at start and after each rebuild. Settings and handlers come
// before the navigation: settings count from the next navigation on, and the entry page itself is
// served by a handler added here.
HRESULT MainWindow::State::on_controller(HRESULT result, ICoreWebView2Controller* created) {
  if (FAILED(result) || created == nullptr) {
    creation_failed("no controller: " + hresult_text(result));
    return S_OK;
  }
  controller = ComPtr<ICoreWebView2Controller>::share(created);
  controller->get_CoreWebView2(view.put());
  if (!view) {
    creation_failed("the controller has no web view");
    return S_OK;
  }
  configure_settings();
  add_handlers();
  fit_view();
  controller->put_IsVisible(TRUE);
  focus_view();
  view->Navigate(widen_or_empty(entry_address).c_str());
  return S_OK;
}

// Release builds show the interface only: no developer tools, browser menus,
// zoom, status bar, browser shortcuts, saved form entries or passwords, and
// no host objects in the page.
void MainWindow::State::configure_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.put())) || !settings) return;
#ifdef BRINMOOR_AUTOMATION
  // Automation builds switch the browser's own tools on. Host objects, password saving and form
  // filling stay off in both kinds of build.
  constexpr BOOL browser_features = TRUE;
#else
  constexpr BOOL browser_features = FALSE;
#endif
  settings->put_IsScriptEnabled(TRUE);
  // The bridge depends on this: without web messages no call from the page would arrive.
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_AreDevToolsEnabled(browser_features);
  settings->put_AreDefaultContextMenusEnabled(browser_features);
  settings->put_IsZoomControlEnabled(browser_features);
  settings->put_IsStatusBarEnabled(browser_features);
  // These settings sit in later versions of the interface, which an older runtime may not offer;
  // the query then gives nothing and the step is skipped.
  if (auto settings3 = settings.query<ICoreWebView2Settings3>())
    settings3->put_AreBrowserAcceleratorKeysEnabled(browser_features);
  if (auto settings4 = settings.query<ICoreWebView2Settings4>()) {
    settings4->put_IsPasswordAutosaveEnabled(FALSE);
    settings4->put_IsGeneralAutofillEnabled(FALSE);
  }
}

void MainWindow::State::add_handlers() {
  // Each registration overwrites the token. It is needed only to remove a handler, and the
  // handlers stay for the life of the view; a remade view gets its own set.
  EventRegistrationToken token;

  // WebResourceRequested is raised only for addresses that match a filter, so without this line
  // the handler would never run.
  view->AddWebResourceRequestedFilter(L"brinmoor://*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view->add_WebResourceRequested(
      make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) return S_OK;
            const std::string address = take_string(uri);
            const SchemeResponse answer = respond_to_scheme_request(files, csp, address_path(address));
            std::string headers;
            // Headers are passed as one text with a `name: value` line for each, ended by CR LF.
            for (const auto& [name, value] : answer.headers) headers += name + ": " + value + "\r\n";
            // The memory stream copies the bytes, so it stays valid after `answer` goes out of
            // scope at the end of the handler.
            auto stream = ComPtr<IStream>::adopt(
                SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.file.body.data()),
                                  static_cast<UINT>(answer.file.body.size())));
            ComPtr<ICoreWebView2WebResourceResponse> response;
            environment->CreateWebResourceResponse(stream.get(), answer.status,
                                                   widen_or_empty(answer.reason).c_str(),
                                                   widen_or_empty(headers).c_str(), response.put());
            if (response) args->put_Response(response.get());
            return S_OK;
          })
          .get(),
      &token);

  // Shared by page and frame navigations, whose arguments have the same type. Anything but `allow`
  // is cancelled, so an address that would open externally from a new window goes nowhere when
  // navigated to in place.
  const auto guard_navigation = [](auto* args) -> HRESULT {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string address = take_string(uri);
    if (navigation_verdict(NavigationKind::in_view, address) != NavigationVerdict::allow) {
      log::warn(log::app, "navigation refused: " + address);
      args->put_Cancel(TRUE);
    }
    return S_OK;
  };
  view->add_NavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          [guard_navigation](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return guard_navigation(args);
          })
          .get(),
      &token);
  view->add_FrameNavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          [guard_navigation](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return guard_navigation(args);
          })
          .get(),
      &token);

  // No second window ever opens; web, mail and phone addresses go to the
  // system's default handler.
  view->add_NewWindowRequested(
      make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Set before anything can return early, because an unhandled request would make
            // WebView2 open a window of its own.
            args->put_Handled(TRUE);
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Uri(&uri))) return S_OK;
            const std::string address = take_string(uri);
            // Only `open_externally` gets past this check; even an address allowed inside the view
            // is not opened here.
            if (navigation_verdict(NavigationKind::new_window, address) !=
                NavigationVerdict::open_externally) {
              log::warn(log::app, "new window refused: " + address);
              return S_OK;
            }
            if (auto opened = platform::open_with_default_handler(address); !opened)
              log::warn(log::app, "failed to open " + address + ": " + opened.error());
            return S_OK;
          })
          .get(),
      &token);

  add_bridge_handler();
  add_recovery_handlers();
}

// Each page call is one JSON text carrying an id; the reply, which repeats
// it, goes back as a web message.
void MainWindow::State::add_bridge_handler() {
  EventRegistrationToken token;
  view->add_WebMessageReceived(
      make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            // The source is the address of the document that sent the message. It must pass the
            // same check as a navigation before its text is read.
            LPWSTR source = nullptr;
            if (FAILED(args->get_Source(&source))) return S_OK;
            const std::string origin = take_string(source);
            if (navigation_verdict(NavigationKind::in_view, origin) != NavigationVerdict::allow) {
              log::warn(log::app, "message from a foreign page ignored: " + origin);
              return S_OK;
            }
            LPWSTR message = nullptr;
            std::string text;
            // Fails when the page posted something other than a string; the bridge is then called
            // with empty text.
            if (SUCCEEDED(args->TryGetWebMessageAsString(&message))) text = take_string(message);
            // A reply may come from a worker thread, while the web view may be used only on its
            // own. Posting it to the window brings it there.
            answer_bridge_call(dispatcher, text, [this](std::string reply) {
              post([this, reply = std::move(reply)] { post_json(reply); });
            });
            return S_OK;
          })
          .get(),
      &token);
}

// The recovery the WebView2 documentation prescribes: a page whose renderer
// ended is reloaded (reload keys and menus are off, so the user could not);
// a lost browser process takes the web view with it, which is made anew.
void MainWindow::State::add_recovery_handlers() {
  EventRegistrationToken token;
  view->add_ProcessFailed(make_callback<ICoreWebView2ProcessFailedEventHandler>(
                              [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) recover(kind);
                                return S_OK;
                              })
                              .get(),
                          &token);
  // A page that loads sets the count back to zero, so failures spread over a long run do not add
  // up. A navigation that fails leaves the count as it is.
  view->add_NavigationCompleted(
      make_callback<ICoreWebView2NavigationCompletedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            BOOL success = FALSE;
            if (SUCCEEDED(args->get_IsSuccess(&success)) && success) failures_in_a_row = 0;
            return S_OK;
          })
          .get(),
      &token);
}

// Sorts the failure into three cases: helper processes are only logged, a renderer leads to a
// reload and a lost browser to a rebuild. Only the last two are counted.
void MainWindow::State::recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const bool renderer = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  const std::string what = "web view process failure of kind " + std::to_string(static_cast<int>(kind));
  if (!renderer && !browser) {
    // A helper process (GPU, utility, a frame's renderer): the web view
    // replaces it itself.
    log::warn(log::app, what + "; the web view recovers by itself");
    return;
  }
  // With a limit of 2, the first and second failures are recovered from and the third reports
  // `lost`, unless a page loaded in between.
  if (++failures_in_a_row > recoveries_in_a_row) {
    log::error(log::app, what + " after " + std::to_string(recoveries_in_a_row) + " recoveries in a row");
    failures.lost("the web view failed again after " + std::to_string(recoveries_in_a_row) +
                  " attempts to bring it back");
    return;
  }
  if (renderer) {
    log::warn(log::app, what + "; reloading the page");
    if (view) view->Reload();
    return;
  }
  log::warn(log::app, what + "; making the web view anew");
  // The old controller is closed and the environment of the dead browser dropped before new ones
  // are requested, so no call in between reaches the old objects.
  close_web_view();
  environment = ComPtr<ICoreWebView2Environment>();
  // The count is at least 1 here, so `creation_failed` calls `recover` again. If creation kept
  // failing at once after a first crash, the count would go 1, 2, 3 and end in `lost`, which
  // bounds the recursion.
  if (const HRESULT started = create_environment(); FAILED(started))
    creation_failed("the web view could not be started: " + hresult_text(started));
}

// Returns once the window is shown and the web view requested. The web view arrives later through
// the message loop, and a failure from then on is reported through `failures`, not through the
// result.
std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::open(const CommandTable& table,
                                                                         const UiFiles& files,
                                                                         const Loader& loader,
                                                                         const std::string& user_data_folder,
                                                                         WindowFailures failures) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_type{};
  window_type.cbSize = sizeof(window_type);
  window_type.lpfnWndProc = window_procedure;
  window_type.hInstance = instance;
  window_type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class background given as a system colour is its index plus one, so that index 0 differs
  // from no brush.
  window_type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_type.lpszClassName = window_class;
  window_type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (RegisterClassExW(&window_type) == 0)
    return std::unexpected("the window type could not be registered: " + platform::win32::last_error_text());

  auto folder = platform::win32::widen_for_call(user_data_folder);
  if (!folder) return std::unexpected(folder.error());
  // Must exist before the window, which receives its address at creation and uses it from
  // WM_NCCREATE on.
  auto state = std::make_unique<State>(table, files, loader, std::move(*folder), std::move(failures));
  auto title = platform::win32::widen_for_call(config::product_name);
  if (!title) return std::unexpected(title.error());
  // Made at the system's place and then sized for the monitor it is on.
  state->window = CreateWindowExW(0, window_class, title->c_str(), window_style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, state.get());
  if (state->window == nullptr)
    return std::unexpected("the window could not be created: " + platform::win32::last_error_text());
  const SIZE size = window_size_for(GetDpiForWindow(state->window));
  SetWindowPos(state->window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(state->window, SW_SHOWNORMAL);
  UpdateWindow(state->window);

  if (const HRESULT started = state->create_environment(); FAILED(started)) {
    // Destroyed while `state` is still alive, because WM_DESTROY calls into it.
    DestroyWindow(state->window);
    return std::unexpected("the web view could not be started: " + hresult_text(started));
  }
  // The constructor is private, which std::make_unique cannot reach.
  return std::unique_ptr<MainWindow>(new MainWindow(std::move(state)));
}

MainWindow::MainWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

MainWindow::~MainWindow() {
  // The user may have closed the window already, hence the check. Destroying it here, before
  // `state_` is released, lets WM_DESTROY still use the State; it has to happen on the thread that
  // made the window.
  if (state_->window != nullptr && IsWindow(state_->window)) DestroyWindow(state_->window);
}

void MainWindow::present() { state_->present(); }

std::expected<void, std::string> MainWindow::close(int exit_code) {
  State* state = state_.get();
  // Success means that the request is queued, not that the window is gone. DestroyWindow works
  // only on the window's own thread, so it is posted.
  if (!state->post([state, exit_code] {
        // Stored first, because DestroyWindow runs `on_destroy` before it returns and that reads
        // the code.
        state->exit_code = exit_code;
        DestroyWindow(state->window);
      }))
    return std::unexpected("the window took no message: " + platform::win32::last_error_text());
  return {};
}

HWND MainWindow::handle() const { return state_->window; }

}  // namespace brinmoor::webview2
