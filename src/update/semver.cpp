/*
 * Turns version text into a SemVer and orders two of them. Parsing cuts the text from the right,
 * build metadata first, then pre-release, then the three numbers, and gives nothing at the first
 * broken rule. Comparison goes from the major number down and stops at the first difference.
 */
#include "update/semver.hpp"

#include <limits>

namespace vantorel::actualizacion {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    // Empty text is not a number, which is how parse_number rejects the gap in "1..2".
    return !s.empty();
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With v at
        // 1844674407370955161, a next digit of 5 just fits the maximum and a 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_without_zeros) {
    std::vector<std::string> out;
    for (;;) {
        auto dot = s.find('.');
        auto id = s.substr(0, dot);
        // Catches empty text, doubled dots and a trailing dot: after "a." the remainder is empty
        // and the next pass fails here.
        if (id.empty()) return std::nullopt;
        for (char c : id)
            if (!(is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) return std::nullopt;
        if (numeric_without_zeros && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

// Numeric identifiers by value (any length), below alphanumeric ones.
int compare_identifier(const std::string& a, const std::string& b) {
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // Without leading zeros, the longer number is the larger, so no conversion can overflow:
        // "9" against "10" is decided by length. An all-zero identifier becomes empty, hence the
        // min with the size.
        auto ta = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        auto tb = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        if (ta.size() != tb.size()) return ta.size() < tb.size() ? -1 : 1;
        int c = ta.compare(tb);
        if (c != 0) return c < 0 ? -1 : 1;
        // Build metadata may keep leading zeros: "01" and "1" still differ.
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    if (na != nb) return na ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int c = compare_identifier(a[i], b[i]); c != 0) return c;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The plus is sought before the hyphen because build metadata may contain hyphens: in
    // "1.0.0+a-b" the hyphen must not start a pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto b = parse_identifiers(text.substr(plus + 1), false);
        if (!b) return std::nullopt;
        v.build = std::move(*b);
        text = text.substr(0, plus);
    }
    auto minus = text.find('-');
    if (minus != std::string_view::npos) {
        auto p = parse_identifiers(text.substr(minus + 1), true);
        if (!p) return std::nullopt;
        v.pre = std::move(*p);
        text = text.substr(0, minus);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = parse_number(text.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // Handled before the lists, since compare_lists would put the empty one first and make 1.0.0
    // older than 1.0.0-rc.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = compare_lists(a.pre, b.pre); c != 0) return c;
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
    return compare_lists(a.build, b.build);
}

}  // namespace vantorel::actualizacion
