#pragma once
// The pages' window.* and webview.* commands: the arguments, the answers and
// the errors are the core's; the backend's native window does the rest.
#include "platform/shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::registro {

// Runs `comando` on the window `label` (its JSON arguments as the page sent
// them), waiting for the UI thread. Nothing when it is not one of these commands.
std::optional<Resultado<std::string>> comando_de_ventana(Shell& shell, const std::string& label,
                                                         std::string_view comando, const std::string& args_json);

}  // namespace vantorel::registro
