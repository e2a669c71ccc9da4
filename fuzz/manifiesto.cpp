// Update manifests as the endpoint answers them, and the versions they offer.
#include "update/manifiesto.hpp"
#include "update/semver.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    using namespace vantorel::actualizacion;
    static const std::vector<std::string> claves{"linux-x86_64-run", "linux-x86_64"};
    std::string_view texto(reinterpret_cast<const char*>(datos), largo);
    auto m = parse_manifest(texto, claves);
    if (!m) return 0;
    // What the parser accepted has a version, a package and its signature.
    auto v = parse_semver(m->version);
    if (!v || m->url.empty() || m->signature.empty()) __builtin_trap();
    static const SemVer actual = *parse_semver("0.1.142");
    if (compare(*v, *v) != 0 || compare(*v, actual) != -compare(actual, *v)) __builtin_trap();
    return 0;
}
