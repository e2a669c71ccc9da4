#pragma once
// Semantic versions: strict parse and total order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::actualizacion {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // dot-separated pre-release identifiers
    std::vector<std::string> build;  // dot-separated build-metadata identifiers
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]": numeric parts without leading zeros,
// identifiers of [0-9A-Za-z-], none empty, numeric pre-release identifiers
// without leading zeros. Nothing when the text is not such a version.
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a is older than, equal to or newer than b.
//
// Order: major, minor, patch numerically; then pre-release, where a version
// with one sorts before the same version without, and identifiers compare one
// by one (numeric ones numerically and below alphanumeric ones, alphanumeric
// ones in ASCII order; a shorter list that is a prefix sorts first). Build
// metadata comes last, as a tie-break only: without build metadata sorts
// before with it, and two lists compare like pre-release identifiers, so
// 1.0.0+b is newer than 1.0.0+a.
int compare(const SemVer& a, const SemVer& b);

}  // namespace vantorel::actualizacion
