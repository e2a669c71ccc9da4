#pragma once
// Loopback TCP: what the readiness probes and the local HTTP client need.
#include "platform/resultado.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

class LoopbackConnection {
public:
    virtual ~LoopbackConnection() = default;
    virtual Resultado<void> set_timeouts(std::chrono::milliseconds send, std::chrono::milliseconds receive) = 0;
    virtual Resultado<void> send_all(std::string_view bytes) = 0;
    // Reads until the peer closes, keeping at most `cap` bytes (then stops without error).
    virtual Resultado<std::string> read_until_close(std::size_t cap) = 0;
};

class LoopbackTcp {
public:
    virtual ~LoopbackTcp() = default;
    // Connects to 127.0.0.1:port with the system's own connect behaviour and
    // closes at once without sending anything. True when accepted.
    virtual bool probe(std::uint16_t port) = 0;
    virtual Resultado<std::unique_ptr<LoopbackConnection>> connect(
        std::uint16_t port, std::optional<std::chrono::milliseconds> timeout) = 0;
};

}  // namespace vantorel
