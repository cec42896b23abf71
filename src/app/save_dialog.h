// The native save dialog of a desktop window, which every export shows. A
// service without a window has none, and every dialog export then fails
// with the headless error.
#pragma once

#include <string>

#include "app/shell_api.h"
#include "base/error.h"

namespace app {

class SaveDialogHost {
 public:
  virtual ~SaveDialogHost() = default;
  // Shows the dialog and waits for the user (never on the main thread):
  // the chosen path, "" when cancelled, or the dialog's failure.
  virtual base::Result<std::string> ShowSaveDialog(const FileDialog& d) = 0;
};

}  // namespace app
