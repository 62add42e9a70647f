/* The start-up benchmark's reference: the least a WebKitGTK 4.1 program does
 * to show a page. One window with a web view that loads an empty page; the
 * page's first script tells the program, which prints "first script ran".
 * With --sandbox the web processes run sandboxed, as the manager's do. */

#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void on_ready(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer data) {
  (void)content;
  (void)result;
  (void)data;
  puts("first script ran");
  fflush(stdout);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc > 1 && strcmp(argv[1], "--sandbox") == 0) webkit_web_context_set_sandbox_enabled(context, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), NULL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><title>minimal</title>"
                            "<script>window.webkit.messageHandlers.ready.postMessage('')</script>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
