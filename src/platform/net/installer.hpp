#pragma once
// Writing the installer package to disk and starting it detached.
#include "platform/resultado.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::net {

// Writes `bytes` (already verified) as an executable file into a new private
// folder under `temp_root` and starts it in its own session with the
// arguments of `mode`, its input from /dev/null and its output appended to
// instalador.log in `log_dir` (empty: beside the installer). With `restart`
// it is told to wait for this process to end and to start the installed
// launcher afterwards. Answers once the program is running; an error (and no
// file left) when something failed before that.
Resultado<void> start_installer(const std::vector<std::uint8_t>& bytes, const std::string& mode,
                                std::filesystem::path install_dir, std::filesystem::path temp_root,
                                const std::filesystem::path& log_dir = {}, bool restart = false);

}  // namespace vantorel::net
