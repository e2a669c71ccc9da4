#pragma once
// The GTK shell as seen by the rest of the Linux backend and its tests.
#include "platform/shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::linux_backend {

// The application's own origin: the embedded page is served on this scheme,
// at "vantorel://localhost/" and "vantorel://localhost/index.html".
inline constexpr std::string_view ESQUEMA_PROPIO = "vantorel";
inline constexpr std::string_view ORIGEN_PROPIO = "vantorel://localhost";

class ShellGtk : public Shell {
public:
    // The browser arguments a window was created with, verbatim; nothing when
    // there is no window with that label.
    virtual std::optional<std::string> browser_args(const std::string& label) = 0;
};

}  // namespace vantorel::linux_backend
