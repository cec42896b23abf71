#include "shell/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "assets/assets.h"
#include "base/byte_budget.h"
#include "base/json.h"
#include "base/paced_batches.h"
#include "base/strings.h"
#include "base/log.h"

namespace shell {

namespace {

constexpr const char* kHandlerName = "quorvatel";

// Runs fn on the main loop, soon; safe from any thread.
void postToMain(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// What the page may be behind by before an emitting thread waits: about
// twice what a crawl has in flight on a page that keeps up (up to a thousand
// page records), as much as the dev bridge queues for an event stream.
constexpr size_t kEventsInFlightBytes = size_t(32) << 20;

// The page gets a batch of events at most every kEventPace: whatever it
// shows of them (a crawl's progress, its pages joining a list) then changes
// twenty times a second, and each run it is spared saves it a layout and a
// paint. On a crawl with the Webpages page open, the web process used about
// a third less CPU than with a run whenever the last had ended.
constexpr gint64 kEventPaceMicroseconds = 50'000;
// The most event data in one batch: what gathers while a page lags far
// behind goes in several.
constexpr size_t kEventBatchBytes = size_t(8) << 20;

// A batch of events as the page receives it (see Emit).
constexpr std::string_view kEventsCallOpen = "window.__quorvatelEvents([";
constexpr std::string_view kEventsCallClose = "]);";

// Whether the machine has a GPU the web view could draw with: a DRM render
// node.
// Looked once: the renderer and the web view ask.
bool hasRenderNode() {
  static const bool found = [] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
      if (e.path().filename().string().starts_with("renderD")) return true;
    return false;
  }();
  return found;
}

}  // namespace

void PrepareRendering() {
  // Measured on a crawl with the Webpages page shown, the crawl took about a
  // tenth less time with it: the emulated renderer's threads had used as
  // much CPU as the web process.
  if (!hasRenderNode()) g_setenv("GSK_RENDERER", "cairo", FALSE);
}

namespace {

bool ownOrigin(std::string_view uri) {
  std::string root = std::string(kOrigin) + "/";
  return uri == kOrigin || uri.substr(0, root.size()) == root;
}

bool isWebAddress(std::string_view uri) {
  auto starts = [&](std::string_view p) {
    if (uri.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (g_ascii_tolower(uri[i]) != p[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

// GTK treats "_" in menu labels as a mnemonic marker.
std::string menuLabel(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '_') out.push_back('_');
    out.push_back(c);
  }
  return out;
}

}  // namespace

struct Application::Impl {
  Options options;
  binding::Registry& registry;
  std::thread::id mainThread = std::this_thread::get_id();
  GtkApplication* gtkApp = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<bool(const std::string&)> openExternal;
  std::function<void(std::string_view)> eventRun;
  // The event scripts handed to the web view and not yet run (see Emit).
  base::ByteBudget eventsInFlight{kEventsInFlightBytes};
  // Events emitted and not yet handed to the web view, gathered in batches
  // (kEventBatchBytes at most) that the page runs one at a time, at most one
  // every kEventPaceMicroseconds: a crawl's thousands of events a second cost
  // it one run per batch, and between two runs it draws (a page that always
  // has a script waiting shows nothing of a crawl until its end).
  base::PacedBatches events{{.open = kEventsCallOpen,
                             .close = kEventsCallClose,
                             .batchBytes = kEventBatchBytes,
                             .paceMicros = kEventPaceMicroseconds}};
  std::mutex eventsMu;  // guards listened
  // The event names the page listens for (its listen and unlisten messages):
  // only these are sent, so a crawl's page records, sent twice a page, cost
  // nothing on a page that shows none of them. A new document starts with
  // none.
  std::set<std::string, std::less<>> listened;  // under eventsMu
  std::function<void(std::string_view, bool)> listenChanged;
  guint paceTimer = 0;  // the main loop's wait for the pace to pass
  struct EventRun {
    Impl* impl;
    base::PacedBatches::Batch batch;
  };
  void handOnEvents();
  std::vector<std::function<void()>> started;
  bool running = false;
  bool hasStarted = false;

  // Menu actions of the current build, by action name.
  std::map<std::string, std::function<void()>> menuActions;
  int menuSerial = 0;
  std::atomic<bool> traceCalls = std::getenv("QV_TRACE_CALLS") != nullptr;

  Impl(Options o, binding::Registry& r) : options(std::move(o)), registry(r) {}

  // ---- assets

  static void serveAsset(WebKitURISchemeRequest* req, gpointer) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(req);
    const char* rawPath = webkit_uri_scheme_request_get_path(req);
    std::string path = rawPath ? rawPath : "/";
    std::optional<std::string_view> data;
    if (ownOrigin(uri)) data = assets::Find(path);
    if (!data) {
      GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(req, err);
      g_error_free(err);
      return;
    }
    std::string name = path == "/" || path.empty() ? "index.html" : path;
    GInputStream* stream = g_memory_input_stream_new_from_data(data->data(), static_cast<gssize>(data->size()), nullptr);
    WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(data->size()));
    webkit_uri_scheme_response_set_status(res, 200, "OK");
    // WebKit wants the bare MIME type here; the charset goes in the header.
    std::string_view type = assets::ContentType(name);
    webkit_uri_scheme_response_set_content_type(res, std::string(type.substr(0, type.find(';'))).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(app::kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
    webkit_uri_scheme_response_set_http_headers(res, headers);
    webkit_uri_scheme_request_finish_with_response(req, res);
    g_object_unref(res);
    g_object_unref(stream);
  }

  // ---- calls

  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
    static_cast<Impl*>(self)->handleMessage(value, reply);
    return TRUE;
  }

  void handleMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
    const char* pageURI = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!pageURI || !ownOrigin(pageURI)) {
      webkit_script_message_reply_return_error_message(reply, "calls are accepted only from the application's page");
      return;
    }
    base::Result<base::json::Value> msg = base::Fail("empty message");
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      msg = base::json::Parse(s ? s : "");
      g_free(s);
    } else {
      char* s = jsc_value_to_json(value, 0);
      msg = base::json::Parse(s ? s : "");
      g_free(s);
    }
    JSCContext* js = jsc_value_get_context(value);
    auto answer = [js](WebKitScriptMessageReply* r, const std::string& text) {
      JSCValue* v = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(r, v);
      g_object_unref(v);
    };
    if (!msg || !msg->isObject()) {
      answer(reply, binding::ReplyJSON(base::Fail("message must be {\"id\": <method id>, \"args\": [...]}")));
      return;
    }
    if (const auto* open = msg->find("openURL")) {
      bool ok = open->isString() && openExternal && openExternal(open->asString());
      answer(reply, ok ? binding::ReplyJSON(std::string("null"))
                       : binding::ReplyJSON(base::Fail("address not allowed")));
      return;
    }
    const auto* listen = msg->find("listen");
    const auto* unlisten = listen ? nullptr : msg->find("unlisten");
    if (const auto* name = listen ? listen : unlisten) {
      if (!name->isString() || name->asString().empty()) {
        answer(reply, binding::ReplyJSON(base::Fail("event name must be a non-empty text")));
        return;
      }
      {
        std::lock_guard lock(eventsMu);
        if (listen) listened.insert(name->asString());
        else listened.erase(name->asString());
      }
      if (listenChanged) listenChanged(name->asString(), listen != nullptr);
      answer(reply, binding::ReplyJSON(std::string("null")));
      return;
    }
    const auto* id = msg->find("id");
    uint64_t num = 0;
    if (!id || !id->isNumber() || !base::json::ParseUintText(id->numberText(), UINT32_MAX, &num)) {
      answer(reply, binding::ReplyJSON(base::Fail("message must be {\"id\": <method id>, \"args\": [...]}")));
      return;
    }
    // QV_TRACE_CALLS logs each call and its answer by method name (the
    // window smoke test waits for them); arguments and results stay out.
    std::string traced;
    if (traceCalls) {
      traced = registry.Name(static_cast<uint32_t>(num));
      if (traced.empty()) traced = std::to_string(num);
      base::Logf("bridge call {}", traced);
    }
    const auto* args = msg->find("args");
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    registry.Dispatch(static_cast<uint32_t>(num), args ? *args : base::json::Value(),
                      [reply, js, answer, traced](binding::Outcome o) {
                        if (!traced.empty()) base::Logf("bridge reply {}{}", traced, o ? "" : ": error");
                        std::string text = binding::ReplyJSON(o);
                        postToMain([reply, js, answer, text] {
                          answer(reply, text);
                          webkit_script_message_reply_unref(reply);
                          g_object_unref(js);
                        });
                      });
  }

  // ---- navigation

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view u = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (ownOrigin(u) || u == "about:blank")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    auto* impl = static_cast<Impl*>(self);
    if (isWebAddress(u) && impl->openExternal) impl->openExternal(std::string(u));
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // ---- window

  static void onActivate(GtkApplication*, gpointer self) { static_cast<Impl*>(self)->activate(); }

  void activate() {
    if (window) {
      gtk_window_present(window);
      return;
    }
    // The application has started: its hooks run (and build the menu bar)
    // before the window that shows the menu bar exists.
    installRoleActions();
    hasStarted = true;
    auto hooks = std::move(started);
    started.clear();
    for (auto& h : hooks) h();

    std::string data = std::string(g_get_user_data_dir()) + "/quorvatel/webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/quorvatel/webview";
    WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), serveAsset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, nullptr);
    g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                     G_CALLBACK(onMessage), this);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                        "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    g_object_unref(context);
    g_object_unref(session);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Without a GPU the compositor's OpenGL is emulated on the CPU, which
    // costs more than the engine's own CPU painting (browsers fall back to
    // software compositing there too): measured on a crawl's events, the web
    // process used about half the CPU with it.
    if (!hasRenderNode()) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (std::getenv("QV_WEBVIEW_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    // A document that replaces the page (a reload) asks for its own events;
    // the old one's are not sent to it.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                       if (e != WEBKIT_LOAD_STARTED) return;
                       auto* impl = static_cast<Impl*>(self);
                       std::lock_guard lock(impl->eventsMu);
                       impl->listened.clear();
                     }),
                     this);

    window = GTK_WINDOW(gtk_application_window_new(gtkApp));
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
    gtk_window_set_child(window, GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       impl->view = nullptr;
                       impl->window = nullptr;
                       impl->eventsInFlight.Close();
                     }),
                     this);
    webkit_web_view_load_uri(view, (std::string(kOrigin) + "/").c_str());
    gtk_window_present(window);
  }

  // ---- menus

  void addAction(const std::string& name, std::function<void()> fn) {
    GSimpleAction* a = g_simple_action_new(name.c_str(), nullptr);
    auto* heap = new std::function<void()>(std::move(fn));
    g_signal_connect_data(
        a, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer p) {
          (*static_cast<std::function<void()>*>(p))();
        }),
        heap, [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(gtkApp), G_ACTION(a));
    g_object_unref(a);
  }

  void editing(const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
  }
  void zoom(double factor) {
    if (!view) return;
    double z = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(view) * factor;
    webkit_web_view_set_zoom_level(view, z);
  }

  void installRoleActions() {
    struct Role {
      const char* name;
      std::function<void()> fn;
      const char* accel;
    };
    std::vector<Role> roles = {
        {"quit", [this] { g_application_quit(G_APPLICATION(gtkApp)); }, "<Control>q"},
        {"undo", [this] { editing(WEBKIT_EDITING_COMMAND_UNDO); }, nullptr},
        {"redo", [this] { editing(WEBKIT_EDITING_COMMAND_REDO); }, nullptr},
        {"cut", [this] { editing(WEBKIT_EDITING_COMMAND_CUT); }, nullptr},
        {"copy", [this] { editing(WEBKIT_EDITING_COMMAND_COPY); }, nullptr},
        {"paste", [this] { editing(WEBKIT_EDITING_COMMAND_PASTE); }, nullptr},
        {"delete", [this] { editing("Delete"); }, nullptr},
        {"select-all", [this] { editing(WEBKIT_EDITING_COMMAND_SELECT_ALL); }, nullptr},
        {"reload", [this] { if (view) webkit_web_view_reload(view); }, "<Control>r"},
        {"force-reload", [this] { if (view) webkit_web_view_reload_bypass_cache(view); }, "<Control><Shift>r"},
        {"zoom-reset", [this] { zoom(0); }, "<Control>0"},
        {"zoom-in", [this] { zoom(1.1); }, "<Control>plus"},
        {"zoom-out", [this] { zoom(1 / 1.1); }, "<Control>minus"},
        {"fullscreen",
         [this] {
           if (!window) return;
           if (gtk_window_is_fullscreen(window))
             gtk_window_unfullscreen(window);
           else
             gtk_window_fullscreen(window);
         },
         "F11"},
        {"minimise", [this] { if (window) gtk_window_minimize(window); }, nullptr},
        {"maximise",
         [this] {
           if (!window) return;
           if (gtk_window_is_maximized(window))
             gtk_window_unmaximize(window);
           else
             gtk_window_maximize(window);
         },
         nullptr},
        {"close", [this] { if (window) gtk_window_close(window); }, "<Control>w"},
        {"about",
         [this] {
           gtk_show_about_dialog(window, "program-name", options.appName.c_str(), "title", options.appName.c_str(),
                                 nullptr);
         },
         nullptr},
    };
    for (auto& r : roles) {
      std::string name = std::string("role-") + r.name;
      if (g_action_map_lookup_action(G_ACTION_MAP(gtkApp), name.c_str())) continue;
      addAction(name, std::move(r.fn));
      if (r.accel) {
        const char* accels[] = {r.accel, nullptr};
        gtk_application_set_accels_for_action(gtkApp, ("app." + name).c_str(), accels);
      }
    }
  }

  GMenu* buildMenu(const std::vector<app::MenuItem>& items) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    auto flush = [&] {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const auto& item : items) {
      switch (item.kind) {
        case app::MenuItem::Kind::Separator:
          flush();
          break;
        case app::MenuItem::Kind::Submenu: {
          GMenu* sub = buildMenu(item.children);
          g_menu_append_submenu(section, menuLabel(item.label).c_str(), G_MENU_MODEL(sub));
          g_object_unref(sub);
          break;
        }
        case app::MenuItem::Kind::Action: {
          std::string action;
          if (!item.role.empty()) {
            action = "app.role-" + item.role;
          } else {
            std::string name = "menu-" + std::to_string(++menuSerial);
            addAction(name, item.action ? item.action : [] {});
            menuActions[name] = item.action;
            action = "app." + name;
          }
          g_menu_append(section, menuLabel(item.label).c_str(), action.c_str());
          break;
        }
      }
    }
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    return menu;
  }

  // The application's one menu-bar model. A rebuild replaces its items in
  // place, which an open window's menu bar follows; setting a new model on
  // the application would not reach a window that is already shown.
  GMenu* bar = nullptr;

  void setMenu(const app::Menu& menu) {
    for (const auto& [name, fn] : menuActions) g_action_map_remove_action(G_ACTION_MAP(gtkApp), name.c_str());
    menuActions.clear();
    bool first = bar == nullptr;
    if (first) bar = g_menu_new();
    g_menu_remove_all(bar);
    for (const auto& top : menu) {
      GMenu* sub = buildMenu(top.children);
      g_menu_append_submenu(bar, menuLabel(top.label).c_str(), G_MENU_MODEL(sub));
      g_object_unref(sub);
    }
    if (first) gtk_application_set_menubar(gtkApp, G_MENU_MODEL(bar));
  }

  // ---- dialogs

  std::optional<std::string> fileDialog(const app::FileDialog& d, GtkFileChooserAction mode) {
    if (std::this_thread::get_id() == mainThread) return std::nullopt;  // would block the loop it needs
    std::promise<std::optional<std::string>> chosen;
    auto result = chosen.get_future();
    postToMain([this, &d, mode, &chosen] {
      if (!window) {
        chosen.set_value(std::nullopt);
        return;
      }
      bool save = mode == GTK_FILE_CHOOSER_ACTION_SAVE;
      GtkFileChooserNative* native =
          gtk_file_chooser_native_new(d.title.c_str(), window, mode, save ? "_Save" : "_Open", "_Cancel");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
      if (save && !d.suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, d.suggestedName.c_str());
      for (const auto& f : d.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        g_object_unref(filter);
      }
      auto* heap = new std::promise<std::optional<std::string>>*(&chosen);
      g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, int response, gpointer p) {
                         auto* slot = static_cast<std::promise<std::optional<std::string>>**>(p);
                         std::optional<std::string> path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dlg));
                           if (file) {
                             char* s = g_file_get_path(file);
                             if (s) path = s;
                             g_free(s);
                             g_object_unref(file);
                           }
                         }
                         (*slot)->set_value(path);
                         delete slot;
                         g_object_unref(dlg);
                       }),
                       heap);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    });
    return result.get();
  }
};

Application::Application(Options options, binding::Registry& registry)
    : impl_(std::make_unique<Impl>(std::move(options), registry)) {
  g_set_application_name(impl_->options.appName.c_str());
  impl_->gtkApp = gtk_application_new("app.quorvatel.Quorvatel", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(impl_->gtkApp, "activate", G_CALLBACK(Impl::onActivate), impl_.get());
}

Application::~Application() {
  if (impl_->bar) g_object_unref(impl_->bar);
  if (impl_->gtkApp) g_object_unref(impl_->gtkApp);
}

void Application::SetOpenExternal(std::function<bool(const std::string&)> fn) { impl_->openExternal = std::move(fn); }
void Application::SetEventRunHook(std::function<void(std::string_view)> fn) {
  impl_->events.KeepNames(fn != nullptr);
  impl_->eventRun = std::move(fn);
}
void Application::SetListenHook(std::function<void(std::string_view, bool)> fn) {
  impl_->listenChanged = std::move(fn);
}

int Application::Run() {
  impl_->mainThread = std::this_thread::get_id();
  impl_->running = true;
  impl_->eventsInFlight.Open();
  // A termination request closes the application the way closing its window does.
  auto quit = +[](gpointer app) -> gboolean {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, quit, impl_->gtkApp);
  guint intr = g_unix_signal_add(SIGINT, quit, impl_->gtkApp);
  char name[] = "quorvatel";
  char* argv[] = {name, nullptr};
  int status = g_application_run(G_APPLICATION(impl_->gtkApp), 1, argv);
  impl_->running = false;
  // Scripts posted now never run: nothing may wait for them.
  impl_->eventsInFlight.Close();
  if (impl_->paceTimer) g_source_remove(std::exchange(impl_->paceTimer, 0));
  g_source_remove(term);
  g_source_remove(intr);
  return status;
}

void Application::Emit(std::string_view name, const std::string& dataJSON) {
  {
    std::lock_guard lock(impl_->eventsMu);
    if (!impl_->listened.contains(name)) return;
  }
  // The page gets each batch as one call, window.__quorvatelEvents([[name,
  // data], ...]): a call of a global path with one JSON argument is read by
  // the engine's JSON reader rather than compiled as a script, which for page
  // records of many kilobytes is several times cheaper. The data is JSON
  // text already.
  const std::string quoted = base::json::Quote(name);
  std::string_view data = dataJSON.empty() ? std::string_view("null") : std::string_view(dataJSON);
  // The engine keeps a script of ASCII at a byte a character and widens one
  // with any other character to two, whole: one accented title would double
  // an 8 MiB batch, in this process and the page's, and cost a conversion of
  // every byte. Escaped, the text is ASCII and the page reads the same value.
  std::string ascii;
  if (!base::IsASCII(data)) data = ascii = base::json::EscapeNonASCII(data);
  const std::initializer_list<std::string_view> item = {"[", quoted, ",", data, "]"};
  const size_t bytes = base::PacedBatches::Cost(item);
  // Each event is held in this process until the page has run it; a crawl
  // emits whole page records faster than a busy or stopped page runs them, so
  // the emitting thread waits while the events not yet run pass the budget.
  // The main loop, which hands the events on and hears they ran, never waits.
  if (std::this_thread::get_id() == impl_->mainThread) impl_->eventsInFlight.Force(bytes);
  else impl_->eventsInFlight.Take(bytes);
  if (impl_->events.Add(name, item))
    postToMain([impl = impl_.get()] { impl->handOnEvents(); });
}

void Application::Impl::handOnEvents() {
  // A waiting pace timer hands on when it fires.
  if (paceTimer) return;
  int64_t wait = 0;
  std::optional<base::PacedBatches::Batch> batch = events.Next(g_get_monotonic_time(), &wait);
  if (!batch) {
    if (wait > 0)
      paceTimer = g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>((wait + 999) / 1000),
          [](gpointer p) -> gboolean {
            auto* impl = static_cast<Impl*>(p);
            impl->paceTimer = 0;
            impl->handOnEvents();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    return;
  }
  if (!view) {
    eventsInFlight.Give(batch->bytes);
    events.Ran();
    return handOnEvents();
  }
  // The call copies the script; what is kept until it has run is its size
  // and, for the hook, the names.
  const std::string script = std::move(batch->text);
  auto* ran = new EventRun{this, std::move(*batch)};
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer p) {
        std::unique_ptr<EventRun> ran(static_cast<EventRun*>(p));
        GError* err = nullptr;
        if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err)) g_object_unref(v);
        // The page guards each event's handlers; what fails here is the
        // call itself, and the page has missed these events.
        if (err) {
          base::Logf("window: {} events not run by the page: {}", ran->batch.count, err->message);
          g_error_free(err);
        }
        Impl* impl = ran->impl;
        impl->eventsInFlight.Give(ran->batch.bytes);
        if (impl->eventRun)
          for (const std::string& name : ran->batch.names) impl->eventRun(name);
        impl->events.Ran();
        impl->handOnEvents();
      },
      ran);
}

app::Menu Application::StandardMenu() { return app::StandardAppMenu(); }

void Application::SetApplicationMenu(app::Menu menu) {
  RunOnMainThreadAndWait([this, &menu] { impl_->setMenu(menu); });
}

void Application::RunOnMainThreadAndWait(std::function<void()> fn) {
  if (std::this_thread::get_id() == impl_->mainThread) return fn();
  std::promise<void> done;
  auto finished = done.get_future();
  postToMain([&] {
    fn();
    done.set_value();
  });
  finished.wait();
}

void Application::OpenInBrowser(const std::string& url) {
  // The opener gets the address as its one argument; no shell is involved.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &err)) {
    g_error_free(err);
  }
}

void Application::LaunchURI(const std::string& url) {
  // GTK hands the address to the desktop's launcher (a portal or the default
  // handler over D-Bus) rather than to a child process's arguments.
  postToMain([this, url] { gtk_show_uri(impl_->window, url.c_str(), GDK_CURRENT_TIME); });
}

void Application::OnStarted(std::function<void()> fn) {
  RunOnMainThreadAndWait([this, &fn] {
    if (impl_->hasStarted)
      fn();
    else
      impl_->started.push_back(std::move(fn));
  });
}

std::optional<std::string> Application::SaveFileDialog(const app::FileDialog& d) {
  return impl_->fileDialog(d, GTK_FILE_CHOOSER_ACTION_SAVE);
}
std::optional<std::string> Application::OpenFileDialog(const app::FileDialog& d) {
  return impl_->fileDialog(d, GTK_FILE_CHOOSER_ACTION_OPEN);
}
base::Result<std::string> Application::ShowSaveDialog(const app::FileDialog& d) {
  // On the main thread the dialog could never answer: the loop it needs is
  // the one that would be waiting.
  if (std::this_thread::get_id() == impl_->mainThread) return base::Fail("save dialog asked for on the main thread");
  return impl_->fileDialog(d, GTK_FILE_CHOOSER_ACTION_SAVE).value_or(std::string());
}

}  // namespace shell
