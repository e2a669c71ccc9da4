#pragma once
// One call from a page through the bridge: the page that made it, as the
// bridge saw it, and what it asks. The permission check judges the page part.
#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// What a call answers when its window went before it could run.
inline constexpr const char* SIN_VENTANA = "La ventana que llamó ya no existe.";

struct IpcCall {
    // The top page, from the address the view committed (never what the page says).
    bool own_origin = false;            // the embedded content on the application's own origin
    std::string scheme;                 // lower case
    std::string host;                   // lower case, without brackets
    std::optional<std::uint16_t> port;  // absent: the scheme's default
    std::string path;

    std::string label;      // the calling window
    std::string page_url;   // the committed top page's address, whole
    std::string command;
    std::string args_json;  // a JSON object
};

// Settles a call's promise exactly once, from any thread.
class IpcReply {
public:
    virtual ~IpcReply() = default;
    virtual void resolve(std::string json) = 0;
    virtual void reject(std::string message) = 0;
};

}  // namespace vantorel
