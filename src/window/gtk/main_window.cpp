/*
 * Puts one WebKit view in a GTK window and joins its page to the program's commands. Requests for
 * the `brinmoor` scheme are answered from the embedded files, script messages go to the
 * dispatcher, and navigation is let through, handed to the system or refused. Answers and batches
 * of channel messages reach the page through on_main_thread. The callbacks share one State, which
 * WebKit holds as a raw pointer, so it must outlive them. The constructor connects everything
 * first; show() then starts the load.
 */
#include "window/gtk/main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "lib/build_config.hpp"
#include "lib/log.hpp"
#include "platform/platform.hpp"
#include "window/core/bridge_call.hpp"
#include "window/core/channel_batcher.hpp"
#include "window/core/navigation.hpp"
#include "window/core/scheme_responder.hpp"

namespace brinmoor {
namespace {

constexpr const char* scheme = "brinmoor";
// The signal detail in the MainWindow constructor spells this name out again, so the two have to
// change together.
constexpr const char* message_handler = "brinmoor";

// Runs `work` on the GTK main thread, from any thread.
void on_main_thread(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  // A worker's call is queued for the main loop, but a call from the thread that already owns the
  // default context runs `work` before this returns. G_SOURCE_REMOVE makes a queued call run once,
  // and the last lambda frees the box in both cases.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

// Member order matters: `dispatcher` is built from `pool` and `sink`, so it is declared after them
// and destroyed before them. The sink's lambda keeps `this`, so a State must stay at one address;
// MainWindow holds it by unique_ptr.
struct MainWindow::State {
  State(const CommandTable& table, const UiFiles& files)
      : files(files),
        sink(on_main_thread,
             [this](const std::string& batch) {
               // A batch delivered before the constructor has made the view is dropped, not kept
               // for later.
               if (view == nullptr) return;
               // The batch is pasted in as source text, so it must be a valid JavaScript
               // expression: `[1,2]` ends up as `window.__brinmoorDeliver([1,2])`. The `&&` lets a
               // page that has not defined the function skip the batch instead of throwing.
               const std::string script =
                   "window.__brinmoorDeliver && window.__brinmoorDeliver(" + batch + ")";
               webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
             }),
        dispatcher(table, pool, sink) {}

  // Borrowed: the caller's files must outlive this object.
  const UiFiles& files;
  std::string csp = content_security_policy(BRINMOOR_PAGE_SERVICE_BASE_URL);
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  WorkerPool pool;
  ChannelBatcher sink;
  Dispatcher dispatcher;
};

namespace {

void serve_ui_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<MainWindow::State*>(data);
  const SchemeResponse answer =
      respond_to_scheme_request(state->files, state->csp, webkit_uri_scheme_request_get_path(request));
  // The stream reads the body in place, without a copy or a free function, so those bytes must
  // stay alive until WebKit has read them.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      answer.file.body.data(), static_cast<gssize>(answer.file.body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.file.body.size()));
  // Headers set here replace the whole set, the content type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        std::string(answer.reason).c_str());
  // The response takes over `headers`, which is why only the response and the stream are
  // unreferenced below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Each page call arrives as one JSON text and is answered with one.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* state = static_cast<MainWindow::State*>(data);
  // The answer may come after this handler has returned, so the reply and the context are each
  // given an extra reference. The innermost lambda gives both back, so the answer callback has to
  // run exactly once: a second run would release too much, and none would leak them.
  webkit_script_message_reply_ref(reply);
  auto* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  std::string text;
  // A message that is not a string is passed on as empty text, so it goes through the same answer
  // path.
  if (jsc_value_is_string(value)) {
    gchar* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  answer_bridge_call(state->dispatcher, text, [reply, context](std::string answer) {
    on_main_thread([reply, context, answer = std::move(answer)] {
      JSCValue* value = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  // TRUE tells WebKit that the reply is taken care of, even if it is sent later.
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // FALSE leaves responses to WebKit's default handling. This check must precede the cast below,
  // because a response decision is not a WebKitNavigationPolicyDecision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                  ? NavigationKind::new_window
                                  : NavigationKind::in_view;
  switch (navigation_verdict(kind, uri)) {
    case NavigationVerdict::allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::open_externally:
      // Whether or not the handler starts, control goes on to the ignore below, so the view stays
      // on its current page.
      if (auto opened = platform::open_with_default_handler(uri); !opened)
        log::warn(log::app, "failed to open " + uri + ": " + opened.error());
      break;
    case NavigationVerdict::refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A WebDriver session hands the driver our one web view and ends the program
// when it goes away.
void allow_automation(WebKitWebContext* context, WebKitWebView*& view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The signal gets the address of the view pointer, not its value: the constructor calls this
  // while the pointer is still null, and the driver asks for the view later.
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "brinmoor-manager");
                     webkit_application_info_set_version(info, config::version_major, config::version_minor,
                                                         config::version_patch);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer view_slot) {
                                        return *static_cast<WebKitWebView**>(view_slot);
                                      }),
                                      data);
                     g_object_weak_ref(
                         G_OBJECT(session), [](gpointer, GObject*) { gtk_main_quit(); }, nullptr);
                   }),
                   &view);
}

}  // namespace

MainWindow::MainWindow(const CommandTable& table, const UiFiles& files, bool automated)
    : state_(std::make_unique<State>(table, files)) {
  WebKitWebContext* context = webkit_web_context_get_default();
  if (automated) allow_automation(context, state_->view);
  // WebKit takes this setting only before its first web process exists, so it comes before the
  // view is created.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, scheme, serve_ui_file, state_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered and connected before there is a view, so no page can send a message that finds no
  // handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::brinmoor", G_CALLBACK(on_script_message),
                   state_.get());

  // These properties can be set only at construction, so they are passed here rather than through
  // setters.
  state_->view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                   content, "is-controlled-by-automation", automated, nullptr));
  // The view holds its own reference to the content manager.
  g_object_unref(content);
  g_signal_connect(state_->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  state_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(state_->window), config::product_name);
  gtk_window_set_default_size(GTK_WINDOW(state_->window), 1100, 700);
  gtk_window_set_resizable(GTK_WINDOW(state_->window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(state_->window), TRUE);
  gtk_container_add(GTK_CONTAINER(state_->window), GTK_WIDGET(state_->view));
  g_signal_connect(state_->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                   nullptr);
}

// Defaulted here because the header only declares State, and unique_ptr needs the complete type to
// delete it.
MainWindow::~MainWindow() = default;

void MainWindow::show() {
  webkit_web_view_load_uri(state_->view, std::string(entry_address).c_str());
  gtk_widget_show_all(state_->window);
  gtk_window_present(GTK_WINDOW(state_->window));
}

void MainWindow::present() {
  gtk_window_deiconify(GTK_WINDOW(state_->window));
  gtk_window_present(GTK_WINDOW(state_->window));
}

}  // namespace brinmoor
