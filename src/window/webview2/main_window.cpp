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

namespace brinmoor::webview2 {
namespace {

constexpr wchar_t window_class[] = L"BrinmoorManagerMain";
constexpr UINT run_message = WM_APP + 1;

std::string narrow_or_empty(const wchar_t* text) {
  return text == nullptr ? std::string() : platform::win32::narrow(text).value_or(std::string());
}

// A string the SDK handed out, freed with CoTaskMemFree.
std::string take_string(LPWSTR text) {
  std::string result = narrow_or_empty(text);
  CoTaskMemFree(text);
  return result;
}

std::wstring widen_or_empty(std::string_view text) {
  return platform::win32::widen(text).value_or(std::wstring());
}

std::string hresult_text(HRESULT result) { return platform::win32::error_text(static_cast<DWORD>(result)); }

}  // namespace

struct MainWindow::State {
  State(const CommandTable& table, const UiFiles& files, std::function<void(const std::string&)> on_failure)
      : files(files),
        on_failure(std::move(on_failure)),
        sink([this](std::function<void()> work) { post(std::move(work)); },
             [this](const std::string& batch) { post_json("{\"channel\":" + batch + "}"); }),
        dispatcher(table, pool, sink) {}

  void post(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    if (PostMessageW(window, run_message, 0, reinterpret_cast<LPARAM>(boxed)) == 0) delete boxed;
  }

  void post_json(const std::string& json) {
    if (view) view->PostWebMessageAsJson(widen_or_empty(json).c_str());
  }

  void fail(const std::string& reason) {
    log::error(log::app, "the web view could not be created: " + reason);
    on_failure(reason);
  }

  void fit_view() {
    if (!controller) return;
    RECT bounds;
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
  }

  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* created);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* created);
  void configure_settings();
  void add_handlers();

  const UiFiles& files;
  std::function<void(const std::string&)> on_failure;
  std::string csp = content_security_policy(BRINMOOR_PAGE_SERVICE_BASE_URL);
  HWND window = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  WorkerPool pool;
  ChannelBatcher sink;
  Dispatcher dispatcher;
};

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<MainWindow::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case run_message: {
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
      (*work)();
      return 0;
    }
    case WM_SIZE:
      if (state != nullptr) state->fit_view();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

HRESULT MainWindow::State::on_environment(HRESULT result, ICoreWebView2Environment* created) {
  if (FAILED(result) || created == nullptr) {
    fail("no environment: " + hresult_text(result));
    return S_OK;
  }
  environment = ComPtr<ICoreWebView2Environment>::share(created);
  const HRESULT started = environment->CreateCoreWebView2Controller(
      window,
      make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          [this](HRESULT result, ICoreWebView2Controller* created) { return on_controller(result, created); })
          .get());
  if (FAILED(started)) fail("no controller: " + hresult_text(started));
  return S_OK;
}

HRESULT MainWindow::State::on_controller(HRESULT result, ICoreWebView2Controller* created) {
  if (FAILED(result) || created == nullptr) {
    fail("no controller: " + hresult_text(result));
    return S_OK;
  }
  controller = ComPtr<ICoreWebView2Controller>::share(created);
  controller->get_CoreWebView2(view.put());
  if (!view) {
    fail("the controller has no web view");
    return S_OK;
  }
  configure_settings();
  add_handlers();
  fit_view();
  controller->put_IsVisible(TRUE);
  view->Navigate(widen_or_empty(entry_address).c_str());
  return S_OK;
}

// Release builds show the interface only: no developer tools, browser menus,
// zoom, status bar or browser shortcuts.
void MainWindow::State::configure_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.put())) || !settings) return;
#ifdef BRINMOOR_AUTOMATION
  constexpr BOOL browser_features = TRUE;
#else
  constexpr BOOL browser_features = FALSE;
#endif
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDevToolsEnabled(browser_features);
  settings->put_AreDefaultContextMenusEnabled(browser_features);
  settings->put_IsZoomControlEnabled(browser_features);
  settings->put_IsStatusBarEnabled(browser_features);
  if (auto settings3 = settings.query<ICoreWebView2Settings3>())
    settings3->put_AreBrowserAcceleratorKeysEnabled(browser_features);
}

void MainWindow::State::add_handlers() {
  EventRegistrationToken token;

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
            for (const auto& [name, value] : answer.headers) headers += name + ": " + value + "\r\n";
            auto stream = ComPtr<IStream>::adopt(
                SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.file.body.data()),
                                  static_cast<UINT>(answer.file.body.size())));
            ComPtr<ICoreWebView2WebResourceResponse> response;
            environment->CreateWebResourceResponse(stream.get(), 200, L"OK", widen_or_empty(headers).c_str(),
                                                   response.put());
            if (response) args->put_Response(response.get());
            return S_OK;
          })
          .get(),
      &token);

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
            args->put_Handled(TRUE);
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Uri(&uri))) return S_OK;
            const std::string address = take_string(uri);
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

  // Each page call is one JSON text carrying an id; the reply, which repeats
  // it, goes back as a web message.
  view->add_WebMessageReceived(
      make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            LPWSTR source = nullptr;
            if (FAILED(args->get_Source(&source))) return S_OK;
            const std::string origin = take_string(source);
            if (navigation_verdict(NavigationKind::in_view, origin) != NavigationVerdict::allow) {
              log::warn(log::app, "message from a foreign page ignored: " + origin);
              return S_OK;
            }
            LPWSTR message = nullptr;
            std::string text;
            if (SUCCEEDED(args->TryGetWebMessageAsString(&message))) text = take_string(message);
            answer_bridge_call(dispatcher, text, [this](std::string reply) {
              post([this, reply = std::move(reply)] { post_json(reply); });
            });
            return S_OK;
          })
          .get(),
      &token);
}

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::open(
    const CommandTable& table, const UiFiles& files, const Loader& loader,
    const std::string& user_data_folder, std::function<void(const std::string&)> on_failure) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_type{};
  window_type.cbSize = sizeof(window_type);
  window_type.lpfnWndProc = window_procedure;
  window_type.hInstance = instance;
  window_type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_type.lpszClassName = window_class;
  window_type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (RegisterClassExW(&window_type) == 0)
    return std::unexpected("the window type could not be registered: " + platform::win32::last_error_text());

  auto state = std::make_unique<State>(table, files, std::move(on_failure));
  auto title = platform::win32::widen_for_call(config::product_name);
  if (!title) return std::unexpected(title.error());
  state->window = CreateWindowExW(0, window_class, title->c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 1100, 700, nullptr, nullptr, instance, state.get());
  if (state->window == nullptr)
    return std::unexpected("the window could not be created: " + platform::win32::last_error_text());
  ShowWindow(state->window, SW_SHOWNORMAL);
  UpdateWindow(state->window);

  auto folder = platform::win32::widen_for_call(user_data_folder);
  if (!folder) return std::unexpected(folder.error());
  State* raw = state.get();
  const HRESULT started =
      loader.create_environment(nullptr, folder->c_str(), make_environment_options().get(),
                                make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                    [raw](HRESULT result, ICoreWebView2Environment* created) {
                                      return raw->on_environment(result, created);
                                    })
                                    .get());
  if (FAILED(started)) {
    DestroyWindow(state->window);
    return std::unexpected("the web view could not be started: " + hresult_text(started));
  }
  return std::unique_ptr<MainWindow>(new MainWindow(std::move(state)));
}

MainWindow::MainWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

MainWindow::~MainWindow() {
  if (state_->controller) state_->controller->Close();
  if (state_->window != nullptr && IsWindow(state_->window)) DestroyWindow(state_->window);
}

void MainWindow::post(std::function<void()> work) { state_->post(std::move(work)); }

void MainWindow::present() {
  if (IsIconic(state_->window)) ShowWindow(state_->window, SW_RESTORE);
  SetForegroundWindow(state_->window);
}

}  // namespace brinmoor::webview2
