#pragma once
// Child-process facility: programs started hidden with piped standard streams,
// in a process group of their own, delivering ordered events.
#include "platform/cola_async.hpp"
#include "platform/resultado.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

struct ChildEvent {
    enum class Kind { Line, Error, Terminated };
    Kind kind = Kind::Line;
    std::string bytes;                  // Line: raw bytes with its line end; Error: the text
    std::optional<std::int32_t> code;   // Terminated: exit code when the process exited with one
};

using ChildEvents = std::shared_ptr<ColaAsync<ChildEvent>>;

class ChildHandle {
public:
    virtual ~ChildHandle() = default;
    virtual Resultado<void> write_stdin(std::string_view bytes) = 0;
    // Ends the child (and its process group) at once.
    virtual Resultado<void> terminate() = 0;
    virtual std::uint32_t pid() const = 0;
};

struct SpawnRequest {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
};

struct Spawned {
    std::unique_ptr<ChildHandle> handle;
    ChildEvents events;
    std::uint32_t pid = 0;
};

class ChildProcesses {
public:
    virtual ~ChildProcesses() = default;
    // Path of a program shipped beside the executable.
    virtual Resultado<std::string> sidecar_path(std::string_view name) = 0;
    virtual Resultado<Spawned> spawn(const SpawnRequest& request) = 0;
};

// Forced kill of a process and its descendants. 0: killed; any other value:
// there was no such process; an error: the kill could not be made.
class ForceKill {
public:
    virtual ~ForceKill() = default;
    virtual Resultado<int> kill_tree(std::uint32_t pid) = 0;
};

}  // namespace vantorel
