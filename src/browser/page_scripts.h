// Scripts the rendered crawl runs inside pages, and the accessibility engine
// (axe-core 4.10.2) carried in the executable as one script text.
#pragma once

#include <string_view>

namespace browser {

// The axe-core script text.
std::string_view axeBundle();

// Runs before a page's own scripts: records every tool the page registers
// through document.modelContext.registerTool in window.__quorvatel_webmcp_tools.
extern const std::string_view webmcpHookScript;
// After load: a promise giving, 1.5 s later, the JSON text of the page's tools
// (navigator.modelContext.getTools() when it exists, else what the hook recorded).
extern const std::string_view webmcpToolsScript;
// A promise giving the JSON text of axe.run(document), or {"error": ...}.
extern const std::string_view axeRunScript;
// Whether window.axe with a run function exists.
extern const std::string_view axeLoadedScript;
// The JSON text of a list of {field, message, severity} mobile findings.
extern const std::string_view mobileUsabilityScript;

}  // namespace browser
