#pragma once
// The certificates of the update transport: the extra CA file of test
// builds, and the check of a server's chain against it.
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::windows_backend {

// Whether the server's certificate chains to the system's roots or to one
// of the extra CAs (DER), and names `host`. Only the root may be unknown to
// the system, and then it must be one of those CAs.
bool cadena_confiable(PCCERT_CONTEXT cert, const std::wstring& host, const std::vector<std::vector<std::uint8_t>>& cas);

}  // namespace vantorel::windows_backend
