// A cpp-httplib server on 127.0.0.1 with a free port, run on its own thread
// for the length of a test.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>
#include <thread>

namespace testnet {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return svr_; }

  // Binds and starts serving; routes must be registered before. Any address
  // of 127.0.0.0/8 is this machine too: a second site on 127.42.0.1 is
  // another host for the crawl.
  void Start(const std::string& address = "127.0.0.1") {
    address_ = address;
    // Idle kept-alive connections would otherwise hold Stop for 5 seconds.
    svr_.set_keep_alive_timeout(1);
    // Accepted sockets inherit TCP_NODELAY; without it the library's separate
    // header and body writes wait on delayed acknowledgements (~40 ms each).
    svr_.set_socket_options([](socket_t sock) {
      httplib::default_socket_options(sock);
      int one = 1;
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    });
    port_ = svr_.bind_to_any_port(address_);
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // stop() only works once the accept loop runs.
    while (!svr_.is_running()) std::this_thread::yield();
  }
  void Stop() {
    if (thread_.joinable()) {
      svr_.stop();
      thread_.join();
    }
  }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
  }
  // The same server under another host name, for cross-host hops.
  std::string urlAs(const std::string& host, const std::string& path = "/") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  httplib::Server svr_;
  std::thread thread_;
  std::string address_ = "127.0.0.1";
  int port_ = 0;
};

}  // namespace testnet

#include <condition_variable>
#include <mutex>

namespace testnet {

// A latch that handlers wait on; opening it (or destroying it) lets them go.
// Declare it after the server so it opens before the server stops.
class Gate {
 public:
  ~Gate() { Open(); }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace testnet

namespace testnet {

// /hop/N redirects (with `status`) to /hop/N-1; /hop/0 answers `body`.
inline void AddHopRoutes(httplib::Server& s, std::string body, int status = 302) {
  s.Get(R"(/hop/(\d+))", [body, status](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content(body, "application/octet-stream");
      return;
    }
    res.status = status;
    res.set_header("Location", "/hop/" + std::to_string(n - 1));
  });
}

// /stall-body sends "first" and then holds the rest until the gate opens.
// (Not a text type, so the server library does not compress and buffer it.)
inline void AddStallBody(httplib::Server& s, Gate& gate) {
  s.Get("/stall-body", [&gate](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&gate](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("first", 5);
      gate.Wait();
      sink.done();
      return true;
    });
  });
}

}  // namespace testnet
