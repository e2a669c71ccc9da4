#pragma once
// The update manifest the endpoint answers.
#include "platform/resultado.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::actualizacion {

struct Manifest {
    std::string version;  // a valid semantic version
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;        // the package
    std::string signature;  // Base64 of the minisign signature file
    std::string raw_json;   // the whole object, serialised again
};

// Reads the manifest object. The package comes from the first member of
// `platforms` named in `platform_keys` (in that order) that exists, else from
// the top-level `url` and `signature`. Errors are display texts.
Resultado<Manifest> parse_manifest(std::string_view text, const std::vector<std::string>& platform_keys);

}  // namespace vantorel::actualizacion
