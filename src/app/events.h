// Named events sent to the front end, and the emitter that carries them.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace app {

// Every event name the back end sends; the front end listens for the same texts.
namespace events {
inline constexpr std::string_view kCrawlStart = "crawl:start";
inline constexpr std::string_view kCrawlProgress = "crawl:progress";
inline constexpr std::string_view kCrawlResult = "crawl:result";
inline constexpr std::string_view kCrawlComplete = "crawl:complete";
inline constexpr std::string_view kCrawlStopped = "crawl:stopped";
// The work after a crawl task (robots.txt, sitemaps, baseline, snapshot) has
// ended: what it wrote, the snapshot's time among it, can be read again.
inline constexpr std::string_view kCrawlWorkDone = "crawl:work_done";
// Where a property's entity extraction stands, after each page.
inline constexpr std::string_view kEntitiesProgress = "entities:progress";
inline constexpr std::string_view kPropertyUpdated = "property:updated";
inline constexpr std::string_view kPropertyDeleted = "property:deleted";
inline constexpr std::string_view kCompetitorsCrawlComplete = "competitors:crawl_complete";
inline constexpr std::string_view kNavigate = "app:navigate";
}  // namespace events

// Carries one named event with exactly one data value (already JSON text;
// "null" for no data). Called from any thread.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void Emit(std::string_view name, const std::string& dataJSON) = 0;

  // Encodes data with base::json and emits it.
  template <class T>
  void EmitValue(std::string_view name, const T& data) {
    Emit(name, base::json::Marshal(data));
  }
  void EmitNull(std::string_view name) { Emit(name, "null"); }
};

class Shell;

// Forwards events to the window shell; does nothing without one.
class ShellEventEmitter : public EventEmitter {
 public:
  explicit ShellEventEmitter(Shell* shell) : shell_(shell) {}
  void Emit(std::string_view name, const std::string& dataJSON) override;

 private:
  Shell* shell_;
};

}  // namespace app
