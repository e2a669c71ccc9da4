#pragma once
// One window as the pages' window.* and webview.* commands need it: the
// native queries and actions only. The core reads the commands' arguments,
// shapes the answers and words the errors; a backend answers in physical
// pixels, on the UI thread, through Shell::with_window.
#include "platform/resultado.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantorel {

struct PixelPoint {
    int x = 0;
    int y = 0;
};

struct PixelSize {
    int width = 0;
    int height = 0;
};

struct MonitorInfo {
    std::optional<std::string> name;
    PixelPoint position;
    PixelSize size;
    PixelPoint work_position;
    PixelSize work_size;
    int scale_factor = 1;
};

enum class WindowAction {
    Minimize,
    Close,                // the same request as the close button: the window-event handler may keep it
    ToggleMaximize,
    TitleBarDoubleClick,  // toggles only where the user could maximize
    StartDragging,
    ToggleDevtools,
};

enum class WindowFlag {
    Maximized,
    Minimized,
    Fullscreen,
    AlwaysOnTop,  // what the window manager reports
    Visible,
    Focused,
    Decorated,
    Resizable,
    Enabled,
    Closable,
    Minimizable,
    Maximizable,
    DarkTheme,
};

enum class WindowPlace { InnerPosition, OuterPosition, WebviewPosition, Cursor };
enum class WindowExtent { InnerSize, OuterSize, WebviewSize };

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual Resultado<void> act(WindowAction action) = 0;
    virtual bool flag(WindowFlag flag) = 0;
    virtual Resultado<PixelPoint> place(WindowPlace which) = 0;
    virtual Resultado<PixelSize> extent(WindowExtent which) = 0;
    virtual int scale_factor() = 0;
    virtual std::string title() = 0;
    // Nothing when there is no such monitor.
    virtual Resultado<std::optional<MonitorInfo>> current_monitor() = 0;
    virtual std::optional<MonitorInfo> primary_monitor() = 0;
    virtual std::vector<MonitorInfo> monitors() = 0;
    // The monitor holding the point (physical pixels), else the nearest one.
    virtual std::optional<MonitorInfo> monitor_at(double x, double y) = 0;
    // Confines the pointer to the window, or lets it go.
    virtual Resultado<void> set_cursor_grab(bool grab) = 0;
    // Moves the pointer to (x, y) from the window's inner origin; done when it answers.
    virtual Resultado<void> set_cursor_position(int x, int y) = 0;
};

}  // namespace vantorel
