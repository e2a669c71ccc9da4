#pragma once
// The update transport over libcurl: the manifest's GET, the package's
// streamed GET, and the start of the installer.
#include "platform/actualizador.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel::net {

// Platform keys left empty are Linux's: "linux-x86_64-run", then "linux-x86_64".
std::shared_ptr<Updater> make_curl_updater(UpdaterConfig config);

// The bytes start like a self-extracting package made by makeself.
bool is_makeself_installer(const std::vector<std::uint8_t>& bytes);

}  // namespace vantorel::net
