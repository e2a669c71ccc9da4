#pragma once
// The virtual key of every key an accelerator can name, by its W3C UI Events
// `code`: the global shortcuts register these keys.
#include <string>
#include <unordered_map>

namespace vantorel::windows_backend {

struct TeclaWindows {
    unsigned vk;  // a Win32 virtual-key code (VK_*)
    // Punctuation: the character the key types without Shift on a US layout.
    // Other layouts put it elsewhere, and the key that types it there is the
    // one meant; `vk` is taken when the layout has no such key.
    wchar_t caracter = 0;
};

const std::unordered_map<std::string, TeclaWindows>& teclas_windows();

// The virtual key for the keyboard layout of the calling thread.
unsigned vk_de(const TeclaWindows& tecla);

}  // namespace vantorel::windows_backend
