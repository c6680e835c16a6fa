// The desktop window on GTK 3 and WebKitGTK: a GtkApplication whose id makes it the single
// instance for its private data folder, a web view that shows the embedded user interface
// through the "corvane" URI scheme (no local server, no file access, no other origin), the
// page's binding window.corvaneDesktop.Call answered asynchronously off the main loop, and the
// start-up, before-close and shutdown hooks.
#include "desktop/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/encoding.h"
#include "base/fs.h"
#include "bridge/bridge.h"
#include "desktop/frontend.h"
#include "web/static_files.h"

namespace corvane::desktop {

namespace {

constexpr const char* kScheme = "corvane";
constexpr const char* kStartPage = "corvane://app/index.html";
// Must match the messageHandlers name used in kBindingScript and the signal detail connected in
// onActivate.
constexpr const char* kHandlerName = "corvane";

// Runs fn on the main loop and waits for its result; on the main loop itself it runs at once.
template <class F>
auto onMain(F fn) -> decltype(fn()) {
  // On the main loop, queuing the job and waiting for it would deadlock, so fn runs directly.
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  using R = decltype(fn());
  struct Job {
    F fn;
    std::promise<R> done;
  };
  // The job lives on this thread's stack and is passed by address; future.get below keeps the
  // frame alive until the main loop has run the callback.
  Job job{std::move(fn), {}};
  auto future = job.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        // A void fn still fulfils the promise, so the waiting thread is released.
        if constexpr (std::is_void_v<R>) {
          j->fn();
          j->done.set_value();
        } else {
          j->done.set_value(j->fn());
        }
        return G_SOURCE_REMOVE;
      },
      &job);
  return future.get();
}

class GtkShell : public Shell {
 public:
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GApplication* application = nullptr;

  // Unlike the other members this does not wait: the script is copied into a heap pair owned by
  // the source and freed by its destroy notify after the callback runs.
  void EvalScript(const std::string& script) override {
    std::string copy = script;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* self_script = static_cast<std::pair<GtkShell*, std::string>*>(data);
          // onShutdown clears view, so scripts that reach the main loop after shutdown are
          // dropped.
          if (self_script->first->view != nullptr) {
            webkit_web_view_evaluate_javascript(self_script->first->view, self_script->second.c_str(), -1, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
          }
          return G_SOURCE_REMOVE;
        },
        new std::pair<GtkShell*, std::string>(this, std::move(copy)),
        [](gpointer data) { delete static_cast<std::pair<GtkShell*, std::string>*>(data); });
  }
  void Show() override {
    onMain([this] {
      if (window != nullptr) gtk_window_present(window);
    });
  }
  void Quit() override {
    onMain([this] { g_application_quit(application); });
  }
  corvane::Status SetClipboard(const std::string& text) override {
    // Capturing by reference is fine because onMain returns only after the lambda has run.
    onMain([&] {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
      // Storing hands the text to the clipboard manager so it can outlast the application; this
      // member always reports success.
      gtk_clipboard_store(clipboard);
    });
    return {};
  }
  Result<std::string> PickFolder(const std::string& title) override {
    return onMain([&] { return choose(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "", "", ""); });
  }
  Result<std::string> PickFile(const std::string& title, const std::string& filterName,
                               const std::string& patterns) override {
    return onMain([&] { return choose(title, GTK_FILE_CHOOSER_ACTION_OPEN, "", filterName, patterns); });
  }
  Result<std::string> PickSave(const std::string& title, const std::string& suggestedName) override {
    return onMain([&] { return choose(title, GTK_FILE_CHOOSER_ACTION_SAVE, suggestedName, "", ""); });
  }
  void Warn(const std::string& message) override {
    onMain([&] {
      GtkWidget* box =
          gtk_message_dialog_new(window, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", message.c_str());
      gtk_window_set_title(GTK_WINDOW(box), "Corvane");
      // gtk_dialog_run runs a nested loop, so the calling thread stays blocked until the box is
      // dismissed.
      gtk_dialog_run(GTK_DIALOG(box));
      gtk_widget_destroy(box);
    });
  }

 private:
  // Runs on the main loop; gtk_native_dialog_run blocks in a nested loop until the user answers.
  // The result is "" when the dialog is cancelled or yields no local filename.
  Result<std::string> choose(const std::string& title, GtkFileChooserAction action, const std::string& suggested,
                             const std::string& filterName, const std::string& patterns) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), window, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) gtk_file_chooser_set_create_folders(chooser, TRUE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, suggested.c_str());
    }
    if (!filterName.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, filterName.c_str());
      size_t start = 0;
      // Patterns are split on ';', for example "*.json;*.yaml" adds "*.json" and then "*.yaml".
      while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        gtk_file_filter_add_pattern(filter, patterns.substr(start, end - start).c_str());
        start = end + 1;
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    std::string chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(chooser);
      if (name != nullptr) chosen = name;
      g_free(name);
    }
    g_object_unref(dialog);
    return chosen;
  }
};

// One per RunWindow, on its stack; every signal handler gets its address, so it must outlive
// g_application_run.
struct Program {
  app::App* app = nullptr;
  std::string root;
  std::string executable;
  bool testMode = false;
  GtkShell shell;
  std::unique_ptr<Frontend> frontend;
  std::unique_ptr<bridge::Server> bridge;
  std::shared_ptr<const web::AssetTree> assets;
  // Page calls still running on their threads; the core outlives them.
  std::mutex callsMu;
  std::condition_variable callsDone;
  // Page calls running on detached threads; RunWindow waits on this before the Frontend is
  // destroyed.
  int calls = 0;
};

// The embedded files under corvane://app/; a path without a file is the start page.
void serveAsset(WebKitURISchemeRequest* request, gpointer data) {
  auto* program = static_cast<Program*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (path.starts_with("/")) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  const web::AssetFile* file = program->assets ? program->assets->Find(path) : nullptr;
  if (file == nullptr || std::string_view(webkit_uri_scheme_request_get_uri(request)).find("corvane://app/") != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the asset bytes in place, with no destroy function, so they must outlive the
  // response; program->assets holds them.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
  std::string type(web::ContentTypeFor(file->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Limits the page to its own origin, allowing data: images and fonts and inline styles, and no
  // plugins or frames.
  soup_message_headers_append(headers, "Content-Security-Policy",
                              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                              "font-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Only the embedded page may be shown: every other navigation is refused.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Other decisions, such as responses, get WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
      std::string_view(uri).starts_with("corvane://app/")) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE tells WebKit this handler has made the decision.
  return TRUE;
}

// window.corvaneDesktop.Call(method, paramsJson): the call runs on a thread of its own, so a
// long action never stalls the window, and its answer is handed back on the main loop.
gboolean onPageCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* program = static_cast<Program*>(data);
  JSCValue* methodValue = jsc_value_object_get_property(value, "method");
  JSCValue* paramsValue = jsc_value_object_get_property(value, "params");
  char* method = jsc_value_to_string(methodValue);
  char* params = jsc_value_to_string(paramsValue);
  std::string methodText = method != nullptr ? method : "";
  std::string paramsText = params != nullptr ? params : "";
  g_free(method);
  g_free(params);
  g_object_unref(methodValue);
  g_object_unref(paramsValue);
  // The reply and the context outlive this handler, so both are referenced here and released on
  // the main loop after the answer is delivered.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  {
    // Counted before the thread starts, so RunWindow's wait cannot miss a call that is about to
    // begin.
    std::lock_guard lock(program->callsMu);
    ++program->calls;
  }
  std::thread([program, methodText, paramsText, reply, context] {
    // Params that fail to decode come back as that error without reaching the Frontend.
    Result<Json> params = DecodeJson(paramsText);
    Result<Json> answer = params.ok() ? program->frontend->Call(Context::Background(), methodText, *params)
                                      : Result<Json>(params.error());
    {
      // The count drops as soon as the Frontend call returns, before the answer is posted back.
      std::lock_guard lock(program->callsMu);
      --program->calls;
      program->callsDone.notify_all();
    }
    // Heap-allocated because the main-loop callback runs after this thread may have ended; the
    // callback deletes it.
    auto* done = new std::tuple<WebKitScriptMessageReply*, JSCContext*, bool, std::string>(
        reply, context, answer.ok(), answer.ok() ? EncodeJson(*answer) : answer.error().message());
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<std::tuple<WebKitScriptMessageReply*, JSCContext*, bool, std::string>*>(data);
          auto& [r, ctx, ok, text] = *d;
          // A success resolves with the JSON text as a JavaScript string, which the page decodes
          // itself.
          if (ok) {
            JSCValue* result = jsc_value_new_string(ctx, text.c_str());
            webkit_script_message_reply_return_value(r, result);
            g_object_unref(result);
          } else {
            // A failure rejects the page's promise with the error message.
            webkit_script_message_reply_return_error_message(r, text.c_str());
          }
          webkit_script_message_reply_unref(r);
          g_object_unref(ctx);
          delete d;
          return G_SOURCE_REMOVE;
        },
        done);
  }).detach();
  // TRUE tells WebKit the reply will be sent later from the main loop.
  return TRUE;
}

// Frozen so the page cannot replace Call; both arguments are converted with String, so params must
// already be JSON text, and the page gets back the promise from postMessage.
constexpr const char* kBindingScript =
    "window.corvaneDesktop = Object.freeze({ Call(method, params) { return "
    "window.webkit.messageHandlers.corvane.postMessage({ method: String(method), params: String(params) }); } });";

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // Returning TRUE stops the close; whether it may go ahead is left to the Frontend.
  return static_cast<Program*>(data)->frontend->BeforeClose() ? TRUE : FALSE;
}

// Optional chaining makes the menu item do nothing if the page has not defined the function.
void onHelp(GtkMenuItem*, gpointer data) { static_cast<Program*>(data)->shell.EvalScript("window.__apiHelp?.()"); }

GtkWidget* menuBar(Program* program) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* help = gtk_menu_item_new_with_label("도움말");
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* guide = gtk_menu_item_new_with_label("Corvane 1.2.2 · 사용 안내");
  g_signal_connect(guide, "activate", G_CALLBACK(onHelp), program);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), guide);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(help), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), help);
  return bar;
}

// Start-up hook: the window, the bridge and the files that tell the command line about us.
void onActivate(GtkApplication* application, gpointer data) {
  auto* program = static_cast<Program*>(data);
  // A later activation of the same application id only brings the existing window forward.
  if (program->shell.window != nullptr) {
    gtk_window_present(program->shell.window);
    return;
  }
  program->shell.application = G_APPLICATION(application);
  // The Frontend is created before the bridge, because the bridge's handler calls it.
  program->frontend = std::make_unique<Frontend>(*program->app, program->shell, program->executable, program->testMode);

  auto started =
      bridge::Start(program->root, [program](const Context& ctx, const std::string& method, const Json& params) {
        return program->frontend->Call(ctx, method, params);
      });
  // Without a bridge the application quits before any window is built.
  if (!started.ok()) {
    g_application_quit(G_APPLICATION(application));
    return;
  }
  program->bridge = std::move(*started);

  WebKitWebContext* context = webkit_web_context_new();
  // One local page: no page cache, and little memory kept for resources.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kScheme, serveAsset, program, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled registration lets the page be treated as a secure origin and make
  // same-scheme requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  // The signal detail after "::" selects the handler registered just above under kHandlerName.
  g_signal_connect(content, "script-message-with-reply-received::corvane", G_CALLBACK(onPageCall), program);
  WebKitUserScript* binding = webkit_user_script_new(kBindingScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, binding);
  webkit_user_script_unref(binding);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  // The view holds its own references to context and content, so the local ones are dropped.
  g_object_unref(context);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  // The workbench is a document, not an animation: drawing without the GPU saves the memory of
  // a GL context (a software one under a virtual display).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Set before the page loads, so EvalScript can reach the view.
  program->shell.view = WEBKIT_WEB_VIEW(view);

  GtkWidget* window = gtk_application_window_new(application);
  program->shell.window = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), "Corvane");
  gtk_window_set_default_size(GTK_WINDOW(window), 1460, 960);
  GdkGeometry minimum{};
  minimum.min_width = 1000;
  minimum.min_height = 700;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menuBar(program), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // Each close request passes through onDelete and so through the Frontend's quit protocol.
  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), program);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kStartPage);
  gtk_widget_show_all(window);

  // Written after the window is shown; a failed write is ignored and does not stop start-up.
  const std::string& root = program->bridge->root();
  (void)fs::AtomicWrite(fs::Join(root, "application-path.txt"), program->executable, fs::Durability::kReplaced);
  (void)fs::AtomicWrite(fs::Join(root, "application-info.json"), EncodeJson(program->frontend->StatusObject()),
                        fs::Durability::kReplaced);
}

// Shutdown hook: the bridge first, so no client reaches a closing core.
void onShutdown(GApplication*, gpointer data) {
  auto* program = static_cast<Program*>(data);
  // Shutdown first ends pending questions, then the bridge closes; clearing view makes scripts
  // queued later do nothing.
  if (program->frontend) program->frontend->Shutdown();
  if (program->bridge) program->bridge->Close();
  program->shell.view = nullptr;
}

}  // namespace

int RunWindow(app::App& app, const WindowOptions& options) {
  Program program;
  program.app = &app;
  program.root = app.root();
  program.executable = options.executable;
  program.testMode = options.testMode;
  program.assets = options.assets;
  // GApplication ids need a dot; the part after it is per private data folder.
  std::string id = "corvane.corvane-" + Sha256Hex(program.root).substr(0, 24);
  GtkApplication* application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &program);
  g_signal_connect(application, "shutdown", G_CALLBACK(onShutdown), &program);
  // Only the program name is passed, so GApplication sees no command-line options.
  char* argv[] = {const_cast<char*>("corvane"), nullptr};
  int status = g_application_run(G_APPLICATION(application), 1, argv);
  g_object_unref(application);
  {
    // A call that waits for the window (a dialog) can no longer end; the others are let finish.
    std::unique_lock lock(program.callsMu);
    // Waits at most five seconds for running page calls; the Frontend is destroyed afterwards even
    // if some are still running.
    program.callsDone.wait_for(lock, std::chrono::seconds(5), [&] { return program.calls == 0; });
  }
  program.frontend.reset();
  return status;
}

}  // namespace corvane::desktop
