// The file manager's reveal call over a private session bus: a stand-in
// file manager, on a connection and thread of its own, records the items it
// is asked to show. Skips without dbus-daemon.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_desktop.h"
#include "support/test_support.h"

// POSIX leaves this declaration to the program; posix_spawn below hands it to the daemon as its
// environment.
extern char** environ;

namespace {

// A bus of its own: no service files, so nothing is ever started for a name.
constexpr const char* kBusConfig =
    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
    "<allow own=\"*\"/></policy></busconfig>";

// Runs a dbus-daemon for as long as the object lives. An empty address() is the one sign that any
// step of the start failed.
class PrivateBus {
 public:
  PrivateBus() {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
    WriteWholeFile(folder_.File("bus.conf"), kBusConfig);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child, in order: its standard output becomes the pipe's write end,
    // its copy of the read end is closed, and its error output is dropped.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string config = "--config-file=" + folder_.File("bus.conf");
    // --nofork keeps the daemon in the spawned process, so pid_ is the one to signal and wait for.
    // --print-address=1 writes the address to descriptor 1, the pipe.
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    const int spawned = posix_spawn(&pid_, "/usr/bin/dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open, fgets would never see the end of the pipe if the
    // daemon quit without printing.
    close(out[1]);
    if (spawned != 0) {
      // pid_ has no defined value after a failed spawn, and the destructor signals any pid above
      // 0.
      pid_ = 0;
      close(out[0]);
      return;
    }
    // The address is its first line; a bus that never says it is not used.
    FILE* stream = fdopen(out[0], "r");
    char line[512] = "";
    if (stream && std::fgets(line, sizeof line, stream)) address_ = line;
    if (stream) std::fclose(stream);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the daemon before folder_, which holds its configuration, is destroyed.
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  TempFolder folder_;
  pid_t pid_ = 0;
  std::string address_;
};

// The argument types, a string array and a string, must agree with the "(as&s)" that Call unpacks.
constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

// The stand-in file manager: owns the name on its own connection, in a
// thread running that connection's main context.
class StandInFileManager {
 public:
  // Waits until Run has reported whether it owns the name, at most ten seconds. The thread starts
  // in the body, when the members it uses already exist.
  explicit StandInFileManager(const std::string& address) {
    std::future<bool> ready = owned_.get_future();
    thread_ = std::thread([this, address] { Run(address, &owned_); });
    ok_ = ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready && ready.get();
  }
  ~StandInFileManager() {
    // Run stays in its loop until told to quit, so joining first would never return.
    if (loop_) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  std::vector<std::string> shown() {
    // Call adds to the list on the other thread, so the copy is made under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }

 private:
  // GLib takes a plain function pointer, so the object comes back through data.
  static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInFileManager*>(data);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // The iterator must be freed; the strings are borrowed from parameters and must not be.
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const gchar* uri = nullptr;
      std::lock_guard<std::mutex> lock(self->mutex_);
      while (g_variant_iter_loop(uris, "&s", &uri)) self->shown_.push_back(uri);
      g_variant_iter_free(uris);
    }
    // Sent after the item is recorded, so a caller that waited for the reply finds it in shown().
    // Without a reply the caller would wait until its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void Run(const std::string& address, std::promise<bool>* owned) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers an object's calls to the context that was the thread's default when it was
    // registered, so this comes before the registration.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // From here each step runs only if the one before it worked; any failure leaves answer at 0.
    GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(kFileManagerXml, &error) : nullptr;
    static const GDBusInterfaceVTable vtable = {Call, nullptr, nullptr, {}};
    const guint object = node ? g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                                  node->interfaces[0], &vtable, this, nullptr, &error)
                              : 0;
    // Flag 4 asks not to be queued behind another owner. Answer 1 means this connection now owns
    // the name.
    GVariant* reply = object ? g_dbus_connection_call_sync(
                                   connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "RequestName",
                                   g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                             : nullptr;
    guint32 answer = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    g_clear_error(&error);
    // Set before the promise is kept, so the constructor's thread sees loop_ once its wait
    // succeeds.
    if (answer == 1) loop_ = g_main_loop_new(context, FALSE);
    owned->set_value(answer == 1);
    if (loop_) g_main_loop_run(loop_);
    if (loop_) g_main_loop_unref(loop_);
    if (object) g_dbus_connection_unregister_object(connection, object);
    if (node) g_dbus_node_info_unref(node);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::promise<bool> owned_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(PlatformRevealFile, TheFileManagerOnTheBusIsAskedToShowTheFileItself) {
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon";
  // The process's session bus is found from this on first use.
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
  EXPECT_FALSE(PlatformRevealFile("/tmp/a.mid")) << "no file manager on the bus yet";

  StandInFileManager manager(bus.address());
  ASSERT_TRUE(manager.ok()) << "the stand-in could not own the name";
  EXPECT_TRUE(PlatformRevealFile("/tmp/two words/é.mid"));
  EXPECT_FALSE(PlatformRevealFile("relative/a.mid")) << "only absolute paths";
  EXPECT_FALSE(PlatformRevealFile(nullptr));
  // Only the one good call may have arrived. The space becomes %20 and é, the UTF-8 bytes C3 A9,
  // becomes %C3%A9, while the slashes stay.
  EXPECT_EQ(manager.shown(), (std::vector<std::string>{"file:///tmp/two%20words/%C3%A9.mid"}));
}

}  // namespace
