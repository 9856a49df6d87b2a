#pragma once

#include <cstdint>
#include <string>

namespace dualtask {

enum class WindowBorder { None, Single };

// The experiment window as the session places it: its outer place and size on the participant's
// screen, border, state and caption. The host shows the window so.
struct WindowFrame {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 1272;
  int32_t height = 808;
  // The client area's width. The session sets it to the width when it places the window; a host
  // whose border takes room corrects it and tells the session (Session::OnResize).
  int32_t client_width = 1272;
  WindowBorder border = WindowBorder::None;
  bool maximized = true;
  std::string caption = "Dual task";
};

}  // namespace dualtask
