// The loopback HTTP bridge: the embedded front end and the method registry
// over http://127.0.0.1, for end-to-end tests and front-end work in a
// browser.
//
//   POST /api/call   {"id": <method id>, "args": [...]}
//                    200 {"result": ...} | 200 {"error": "<text>"}
//                    401 without the token, 404 for an unknown id
//   GET  /api/events server-sent events: "event: <name>\ndata: <json>\n\n"
//   GET  /?token=T   the front end; sets an HttpOnly, SameSite=Strict cookie
//                    carrying the token, which the API accepts like the header
//   GET  /<asset>    the embedded front end's files
//
// The token travels as "Authorization: Bearer T" or as that cookie. Requests
// whose Host header is not this server's loopback address are refused, so a
// page on another origin cannot reach the API through DNS rebinding; API
// requests from a browser page of another origin (its Origin header) get 403.
// Token, Host and Origin are checked before a body is read; call bodies over
// 16 MiB get 413, and more than 32 event streams at once 503.
#pragma once

#include <memory>
#include <string>

#include "app/events.h"
#include "base/error.h"
#include "bind/registry.h"

namespace devserver {

inline constexpr std::string_view kTokenCookie = "qv_token";

class Server {
 public:
  // registry must outlive the server.
  Server(binding::Registry& registry, std::string token);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and serves on a thread of its
  // own; returns the port.
  base::Result<int> Start(int port);
  void Stop();

  // Events for the front end: hand this to the service.
  std::shared_ptr<app::EventEmitter> Emitter();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
