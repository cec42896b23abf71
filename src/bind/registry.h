// The method registry that both front-end bridges (the window's script
// message handler and the loopback dev bridge) dispatch through.
//
// A method is known by the 32-bit FNV-1a hash of
// "morvenhallow/internal/app.AppService." + its name; the front end computes
// the same number from the name. A call carries a positional JSON array of
// arguments, decoded into the C++ parameter types through base::json's
// codecs; the answer is the JSON text of the method's value ("null" for a
// method that returns nothing) or the text of its error.
//
// Binding a method is one line:
//   b.Add("CreateProperty", &AppService::CreateProperty);
// The parameter and result types come from the member-function pointer.
// Supported results: void, T, base::Status and base::Result<T>, for any T
// with a json Codec. Parameters are taken by value or const reference.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/hash.h"
#include "base/json.h"

namespace binding {

inline constexpr std::string_view kMethodPrefix = "morvenhallow/internal/app.AppService.";

// The id a front end uses for a method name.
uint32_t MethodID(std::string_view name);

// A decoded call's outcome: the result's JSON text, or an error whose message
// is what the front end sees. ErrorKind::NotFound marks an unknown id.
using Outcome = base::Result<std::string>;

namespace detail {

template <class R>
struct ResultTraits {  // a plain value
  static Outcome encode(R&& r) { return base::json::Marshal(r); }
};
template <>
struct ResultTraits<void> {};
template <class T>
struct ResultTraits<base::Result<T>> {
  static Outcome encode(base::Result<T>&& r) {
    if (!r) return std::unexpected(std::move(r).error());
    if constexpr (std::is_void_v<T>)
      return std::string("null");
    else if constexpr (std::is_same_v<T, base::json::RawMessage>)
      // The answer is already its text: hand it over instead of copying it.
      return r->text.empty() ? std::string("null") : std::move(r->text);
    else
      return base::json::Marshal(*r);
  }
};

// Decodes args[i] into the i-th element of the tuple; stops at the first error.
template <class Tuple, size_t... I>
base::Status decodeArgs(std::string_view method, const base::json::Value::Array& args, Tuple& out,
                        std::index_sequence<I...>) {
  base::Status st;
  [[maybe_unused]] auto one = [&](auto idx, auto& slot) {
    if (!st) return;
    base::json::Decoder d;
    using T = std::remove_cvref_t<decltype(slot)>;
    base::json::Codec<T>::read(args[idx], slot, d);
    if (auto s = d.status(); !s)
      st = base::Fail(std::string(method) + ": argument " + std::to_string(idx + 1) + ": " + s.error().message(),
                      base::ErrorKind::Invalid);
  };
  (one(I, std::get<I>(out)), ...);
  return st;
}

Outcome countError(std::string_view method, size_t want, size_t got);

template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};

template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

// The JSON kind a parameter type reads (see Registry::Params); an optional
// reads its value's kind (or null).
template <class U>
constexpr char ParamKind() {
  using T = typename Unwrapped<U>::type;
  if constexpr (std::is_same_v<T, bool>) return 'b';
  else if constexpr (std::is_integral_v<T>) return 'i';
  else if constexpr (std::is_floating_point_v<T>) return 'f';
  else if constexpr (std::is_same_v<T, std::string>) return 's';
  else if constexpr (IsList<T>::value) return 'a';
  else return 'o';
}

}  // namespace detail

class Registry {
 public:
  using Thunk = std::function<Outcome(const base::json::Value::Array& args)>;

  // Binds a member function of obj under name. A second binding of the same
  // name replaces the first.
  template <class S, class R, class... A>
  void Add(std::string_view name, S* obj, R (S::*method)(A...)) {
    addThunk(name,
             makeThunk<R, A...>(std::string(name),
                                [obj, method](auto&&... a) -> R { return (obj->*method)(std::forward<decltype(a)>(a)...); }),
             paramKinds<A...>());
  }
  template <class S, class R, class... A>
  void Add(std::string_view name, S* obj, R (S::*method)(A...) const) {
    addThunk(name,
             makeThunk<R, A...>(std::string(name),
                                [obj, method](auto&&... a) -> R { return (obj->*method)(std::forward<decltype(a)>(a)...); }),
             paramKinds<A...>());
  }

  bool Has(uint32_t id) const;
  // The bound name of an id, or empty text.
  std::string Name(uint32_t id) const;
  size_t size() const;
  // Every bound name, in id order.
  std::vector<std::string> Names() const;
  // The JSON kinds of a method's parameters, one letter each: i integer,
  // f number, b boolean, s string, a array, o object; empty for no
  // parameters or an unknown id. Lets a test call every method with input
  // of each wrong kind.
  std::string Params(uint32_t id) const;

  // Runs a call on the calling thread. args must be a JSON array (null counts
  // as no arguments). Never throws.
  Outcome Call(uint32_t id, const base::json::Value& args) const;

  // Runs a call on a thread of its own and hands the outcome to done there.
  // Calls started after Close() fail with "application is shutting down".
  void Dispatch(uint32_t id, base::json::Value args, std::function<void(Outcome)> done);

  // Refuses new dispatched calls and waits up to timeout for the running ones;
  // true when none is left running.
  bool Close(std::chrono::milliseconds timeout);

 private:
  template <class R, class... A, class F>
  static Thunk makeThunk(std::string name, F call) {
    return [name = std::move(name), call](const base::json::Value::Array& args) -> Outcome {
      if (args.size() != sizeof...(A)) return detail::countError(name, sizeof...(A), args.size());
      std::tuple<std::remove_cvref_t<A>...> values{};
      if (auto st = detail::decodeArgs(name, args, values, std::index_sequence_for<A...>{}); !st)
        return std::unexpected(st.error());
      return std::apply(
          [&](auto&... v) -> Outcome {
            if constexpr (std::is_void_v<R>) {
              call(v...);
              return std::string("null");
            } else {
              return detail::ResultTraits<R>::encode(call(v...));
            }
          },
          values);
    };
  }
  template <class... A>
  static std::string paramKinds() {
    return std::string{detail::ParamKind<std::remove_cvref_t<A>>()...};
  }
  void addThunk(std::string_view name, Thunk t, std::string params);

  struct Entry {
    std::string name;
    Thunk thunk;
    std::string params;
  };
  mutable std::mutex mu_;
  std::map<uint32_t, Entry> methods_;
  std::condition_variable idle_;
  int running_ = 0;
  bool closed_ = false;
};

// Binder for one service object: b.Add("Name", &Service::Name).
template <class S>
class Binder {
 public:
  Binder(Registry& r, S* obj) : r_(r), obj_(obj) {}
  template <class M>
  Binder& Add(std::string_view name, M method) {
    r_.Add(name, obj_, method);
    return *this;
  }

 private:
  Registry& r_;
  S* obj_;
};

// The JSON reply body both bridges use: {"result": <json>} or {"error": "<text>"}.
std::string ReplyJSON(const Outcome& o);

}  // namespace binding
