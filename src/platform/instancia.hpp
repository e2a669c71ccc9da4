#pragma once
#include "platform/resultado.hpp"

#include <functional>
#include <string>
#include <vector>

namespace vantorel {

// One running copy per user. The second process hands its arguments and
// working folder to the first and must end before it starts anything.
class SingleInstance {
public:
    using OnSecondStart = std::function<void(std::vector<std::string> args, std::string cwd)>;
    virtual ~SingleInstance() = default;
    // True: this process is the running copy and `on_second` will be called
    // (on the UI thread) once per later start. False: another copy runs and
    // has been told; this process must exit with status 0.
    // The process's own arguments and working folder are what a second copy sends.
    virtual Resultado<bool> acquire(const std::string& identifier, OnSecondStart on_second) = 0;
};

}  // namespace vantorel
