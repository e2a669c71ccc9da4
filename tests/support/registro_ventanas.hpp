#pragma once
// Window events seen by a test's shell, and a handler that refuses the close
// of chosen labels and hides those windows instead, as the launcher does with
// its main window.
#include "platform/shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::prueba {

struct RegistroVentanas {
    std::mutex m;
    std::vector<std::pair<std::string, WindowEvent>> eventos;
    std::set<std::string> prevenir;  // labels whose close the handler refuses

    bool vio(const std::string& label, WindowEvent e) {
        std::lock_guard l(m);
        return std::find(eventos.begin(), eventos.end(), std::make_pair(label, e)) != eventos.end();
    }

    // Installs the handler on `shell`; the registry must outlive it.
    void instalar(const std::shared_ptr<Shell>& shell) {
        shell->set_window_event_handler([this, shell](const std::string& label, WindowEvent e) {
            bool refusar;
            {
                std::lock_guard l(m);
                eventos.emplace_back(label, e);
                refusar = e == WindowEvent::CloseRequested && prevenir.count(label);
            }
            if (refusar) {
                EXPECT_TRUE(shell->hide(label));
            }
            return refusar;
        });
    }
};

}  // namespace vantorel::prueba
