// Small loopback proxies for tests: an HTTP forward proxy, a SOCKS5 proxy and
// a "black hole" that accepts connections and never answers. Each counts the
// connections it served.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testproxy {

inline int listenLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 64);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Connects to an IPv4 address in dotted form or to "localhost"; other names are not resolved and
// give -1, as does a refused connection. On success the caller owns the descriptor.
inline int connectTo(const std::string& host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops because a stream may deliver fewer bytes than asked for. End of stream or an error gives
// false; a length of zero succeeds without reading.
inline bool readExact(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t k = read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= k;
  }
  return true;
}

// A write may take just part of the data, so the rest is sent in further rounds. On an error it
// returns quietly, and the caller notices at its next read.
inline void writeAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t k = write(fd, s.data() + off, s.size() - off);
    if (k <= 0) return;
    off += k;
  }
}

// Copies bytes both ways until either side closes.
inline void relay(int a, int b) {
  // Waits without a time limit, so an idle relay ends when a peer closes or when Stop shuts the
  // sockets down. The descriptors are left open, as Stop closes them.
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  while (poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error also lead to the read, which first hands over data still queued and then
      // returns zero or less, ending the loop.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t k = read(fds[i].fd, buf, sizeof buf);
      if (k <= 0) return;
      // The index 1 - i picks the other side: bytes from 0 go to 1 and the reverse.
      writeAll(fds[1 - i].fd, std::string(buf, k));
    }
  }
}

// Accepts connections on its own thread and hands each to handle() on a
// thread of its own. Stopping shuts every socket down and joins.
class Server {
 public:
  // Does not stop the threads. The derived destructors call Stop themselves, because workers run
  // the derived handle() and use its members, which are gone by the time this destructor runs.
  virtual ~Server() = default;
  // Settings in derived classes must be made before this call, since handlers read them without a
  // lock. The port is known as soon as it returns.
  void Start() {
    listenFd_ = listenLoopback(&port_);
    acceptor_ = std::thread([this] {
      while (true) {
        int c = accept(listenFd_, nullptr, nullptr);
        if (c < 0) return;
        // Checking the flag and storing the socket under one lock leaves no gap: either Stop finds
        // the socket in fds_, or this thread sees stopping_ and closes it.
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) {
          close(c);
          return;
        }
        fds_.push_back(c);
        // Counted before the worker starts, so a client that has received an answer is already
        // included.
        ++connections;
        workers_.emplace_back([this, c] { handle(c); });
      }
    });
  }
  void Stop() {
    // Makes a second call, or a call without Start, do nothing.
    if (!acceptor_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      // Shutdown wakes handlers blocked in read but keeps the descriptor numbers taken, so they
      // cannot be reused while a thread still holds them. The lock ends with this block, because a
      // worker may need it in track() before it can finish.
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    shutdown(listenFd_, SHUT_RDWR);
    // The acceptor is joined first; after that workers_ no longer grows and can be walked without
    // the lock.
    acceptor_.join();
    for (auto& t : workers_) t.join();
    // Closing waits until no thread is left that could use the sockets.
    for (int fd : fds_) close(fd);
    close(listenFd_);
  }
  int port() const { return port_; }
  std::atomic<int> connections{0};

 protected:
  virtual void handle(int fd) = 0;
  // Registers an outgoing socket so Stop can shut it down too.
  void track(int fd) {
    // From here on Stop also closes the socket, so the handler must not do so.
    std::lock_guard<std::mutex> lock(mu_);
    fds_.push_back(fd);
  }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<int> fds_;
  std::vector<std::thread> workers_;
};

// Never answers.
class BlackHole : public Server {
 public:
  ~BlackHole() override { Stop(); }

 protected:
  void handle(int fd) override {
    char buf[1024];
    // Reads and drops what the client sends until it hangs up or Stop shuts the socket down.
    while (read(fd, buf, sizeof buf) > 0) {
    }
  }
};

// An HTTP forward proxy (absolute-form requests and CONNECT-less plain http).
// With `status` set it answers that status itself; with `credentials` set
// ("user:pass" in base64) it demands them.
class HttpProxy : public Server {
 public:
  ~HttpProxy() override { Stop(); }
  // Zero means the proxy forwards.
  int status = 0;
  std::string credentials;
  std::atomic<int> forwarded{0};
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

 protected:
  void handle(int fd) override {
    // The head is read one byte at a time up to the blank line, so that body bytes stay in the
    // socket for relay() to pass on.
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1) head += c;
    if (status) {
      writeAll(fd, "HTTP/1.1 " + std::to_string(status) + " Proxy Says No\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // The line end is part of the match, so a longer value that merely begins with the credentials
    // is refused.
    if (!credentials.empty() && head.find("Proxy-Authorization: Basic " + credentials + "\r\n") == std::string::npos) {
      writeAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // "GET http://host:port/path HTTP/1.1"
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string rest = target.substr(target.find("//") + 2);
    std::string hostport = rest.substr(0, rest.find('/'));
    std::string path = rest.substr(hostport.size());
    std::string host = hostport.substr(0, hostport.find(':'));
    int port = std::stoi(hostport.substr(hostport.find(':') + 1));
    int up = connectTo(host, port);
    if (up < 0) {
      writeAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    track(up);
    // Counted before anything goes upstream, so a test that has its answer sees the new value.
    ++forwarded;
    // The origin server gets the path in place of the full URL; the method and the header lines
    // are passed on as they came.
    std::string out = head.substr(0, sp1 + 1) + (path.empty() ? "/" : path) + head.substr(sp2);
    writeAll(up, out);
    relay(fd, up);
  }
};

// A SOCKS5 proxy without authentication (or with user name and password).
class Socks5Proxy : public Server {
 public:
  ~Socks5Proxy() override { Stop(); }
  // An empty user turns authentication off. Both must be set before Start.
  std::string user, password;
  std::atomic<int> forwarded{0};
  std::string url() const { return "socks5://127.0.0.1:" + std::to_string(port()); }

 protected:
  void handle(int fd) override {
    unsigned char hdr[2];
    if (!readExact(fd, hdr, 2) || hdr[0] != 5) return;
    // The offered methods are read to clear them from the stream, but the choice below depends on
    // user alone.
    std::vector<unsigned char> methods(hdr[1]);
    if (!readExact(fd, methods.data(), methods.size())) return;
    if (user.empty()) {
      // The length is given because the text holds a zero byte, at which a plain C string would
      // end.
      writeAll(fd, std::string("\x05\x00", 2));
    } else {
      writeAll(fd, std::string("\x05\x02", 2));
      // The second byte is the length of the user name; the password follows with a length byte of
      // its own.
      unsigned char v[2];
      if (!readExact(fd, v, 2)) return;
      std::string u(v[1], '\0');
      readExact(fd, u.data(), u.size());
      unsigned char pl;
      readExact(fd, &pl, 1);
      std::string p(pl, '\0');
      readExact(fd, p.data(), p.size());
      bool ok = u == user && p == password;
      writeAll(fd, std::string("\x01", 1) + (ok ? std::string("\x00", 1) : std::string("\x01", 1)));
      if (!ok) return;
    }
    unsigned char req[4];
    // Command 1 is CONNECT; for others the handler ends without a reply.
    if (!readExact(fd, req, 4) || req[1] != 1) return;
    std::string host;
    if (req[3] == 1) {
      unsigned char ip[4];
      readExact(fd, ip, 4);
      host = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
             std::to_string(ip[3]);
    } else if (req[3] == 3) {
      // A host name comes with a length byte in front. connectTo accepts it only if it is
      // "localhost" or a dotted address.
      unsigned char len;
      readExact(fd, &len, 1);
      host.assign(len, '\0');
      readExact(fd, host.data(), len);
    } else {
      return;
    }
    unsigned char pb[2];
    readExact(fd, pb, 2);
    // The port arrives high byte first: 0x1F and 0x90 give 31 * 256 + 144 = 8080.
    int port = pb[0] << 8 | pb[1];
    int up = connectTo(host, port);
    if (up < 0) {
      // Reply code 5 means connection refused; the address and port after it are zeros.
      writeAll(fd, std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
      return;
    }
    track(up);
    ++forwarded;
    writeAll(fd, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    relay(fd, up);
  }
};

}  // namespace testproxy
