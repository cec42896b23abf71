/*
 * Builds the default menu bar as plain data, with no toolkit calls: every leaf but the separators
 * carries only a role string, so its action stays empty and the shell must act on the role.
 */
#include "app/shell_api.h"

namespace app {

// Each call builds a new tree and returns it by value, so a caller can edit its copy without
// changing later ones.
Menu StandardAppMenu() {
  using M = MenuItem;
  // Accelerators use GTK key names, hence "plus" rather than "+"; Delete, Zoom and About pass none
  // and keep an empty accel.
  return {
      M::Submenu("File", {M::Role("Quit", "quit", "<Control>q")}),
      M::Submenu("Edit", {M::Role("Undo", "undo", "<Control>z"), M::Role("Redo", "redo", "<Control><Shift>z"),
                          M::Separator(), M::Role("Cut", "cut", "<Control>x"), M::Role("Copy", "copy", "<Control>c"),
                          M::Role("Paste", "paste", "<Control>v"), M::Role("Delete", "delete"),
                          M::Role("Select All", "select-all", "<Control>a")}),
      M::Submenu("View", {M::Role("Reload", "reload", "<Control>r"),
                          M::Role("Force Reload", "force-reload", "<Control><Shift>r"), M::Separator(),
                          M::Role("Actual Size", "zoom-reset", "<Control>0"), M::Role("Zoom In", "zoom-in", "<Control>plus"),
                          M::Role("Zoom Out", "zoom-out", "<Control>minus"), M::Separator(),
                          M::Role("Toggle Full Screen", "fullscreen", "F11")}),
      M::Submenu("Window", {M::Role("Minimise", "minimise", "<Control>m"), M::Role("Zoom", "maximise"),
                            M::Role("Close", "close", "<Control>w")}),
      M::Submenu("Help", {M::Role("About", "about")}),
  };
}

}  // namespace app
