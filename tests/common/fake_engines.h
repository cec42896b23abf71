// A loopback stand-in for the search engines: answers each path with exactly
// the bytes it is told (no compression of its own, so a test decides the
// Content-Encoding), can cut a body short, and records every request.
// One connection per request ("Connection: close").
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "insearch/insearch.h"

namespace testengines {

struct Seen {
  std::string path;   // without the query
  std::string query;  // raw, without "?"
  // A header sent twice keeps only its last value.
  std::map<std::string, std::string> headers;  // names lower-cased
};

struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "text/html; charset=utf-8"}};
  // When set, Content-Length announces the whole body but only this many
  // bytes are sent before the connection is closed.
  std::optional<size_t> cutAfter;
};

// One thread accepts connections and hands each to a thread of its own, which reads the request,
// records it, finds the handler and writes the answer. The lock mu_ guards the handlers and the
// recorded requests, which test code and connection threads both use.
class FakeEngines {
 public:
  using Handler = std::function<Answer(const Seen&)>;

  FakeEngines() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one, which is read back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last: the socket is already listening, so a client that connects before the first
    // accept waits in the queue instead of being refused.
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeEngines() {
    // Set before the shutdown, which wakes the blocked accept. The loop then sees the flag and
    // returns; otherwise it would take the error for a passing one and try again.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  FakeEngines(const FakeEngines&) = delete;
  FakeEngines& operator=(const FakeEngines&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  insearch::Engines engines() const { return insearch::Engines::Under(base()); }

  // Answers every request for path (query ignored); unknown paths get 404.
  void on(const std::string& path, Handler h) {
    std::lock_guard g(mu_);
    // Setting a path again replaces its earlier handler, so a test can change an answer midway.
    handlers_[path] = std::move(h);
  }
  void on(const std::string& path, Answer a) {
    on(path, [a](const Seen&) { return a; });
  }
  // Returns a copy in the order of recording, so the caller can examine it while requests still
  // arrive. An empty path selects everything.
  std::vector<Seen> seen(const std::string& path = "") const {
    std::lock_guard g(mu_);
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (path.empty() || s.path == path) out.push_back(s);
    return out;
  }

 private:
  void loop() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      // A thread for each connection, so a slow handler does not hold up other requests.
      std::thread([this, c] { serve(c); }).detach();
    }
  }

  void serve(int c) {
    std::string in;
    char buf[4096];
    // The head may arrive in several reads, so this collects until the blank line that ends it. A
    // client that leaves earlier is dropped without being recorded. A request body is not parsed.
    while (in.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) {
        ::close(c);
        return;
      }
      in.append(buf, size_t(n));
    }
    Seen s;
    std::string head = in.substr(0, in.find("\r\n\r\n"));
    size_t eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    // The target lies between the first and last space: "GET /s?q=a HTTP/1.1" gives "/s?q=a",
    // which splits into path "/s" and query "q=a".
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t q = target.find('?');
    s.path = target.substr(0, q);
    if (q != std::string::npos) s.query = target.substr(q + 1);
    // Walks the header lines after the request line; with no line break in the head there are
    // none, and the loop is skipped.
    for (size_t pos = eol == std::string::npos ? head.size() : eol + 2; pos < head.size();) {
      size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string h = head.substr(pos, end - pos);
      if (size_t colon = h.find(':'); colon != std::string::npos) {
        std::string name = h.substr(0, colon);
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // Skips the spaces after the colon; a header with nothing else there is stored as an empty
        // value.
        size_t v = h.find_first_not_of(' ', colon + 1);
        s.headers[name] = v == std::string::npos ? "" : h.substr(v);
      }
      pos = end + 2;
    }
    // The handler is copied under the lock but called outside it, so it may itself call on() or
    // seen(), and a slow one blocks nobody. Recording comes before the answer, so a client holding
    // a response can rely on its request being in seen().
    Handler h;
    {
      std::lock_guard g(mu_);
      seen_.push_back(s);
      if (auto it = handlers_.find(s.path); it != handlers_.end()) h = it->second;
    }
    Answer a = h ? h(s) : Answer{404, "not found"};
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Status\r\n";
    for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
    // The length is always that of the full body. With a 100-byte body and cutAfter 10, the client
    // is promised 100 bytes and gets 10; a cutAfter beyond the end sends everything.
    out += "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += a.cutAfter ? a.body.substr(0, *a.cutAfter) : a.body;
    for (size_t off = 0; off < out.size();) {
      // May accept only part of the data, hence the offset. MSG_NOSIGNAL turns a client that hung
      // up into an error here instead of a signal that would kill the test process.
      ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += size_t(n);
    }
    ::shutdown(c, SHUT_WR);
    // Reads until the client closes, because closing a socket with unread input can reset the
    // connection and lose the end of the answer.
    while (::read(c, buf, sizeof buf) > 0) {
    }
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Mutable so that the const seen() can lock it.
  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<Seen> seen_;
};

}  // namespace testengines
