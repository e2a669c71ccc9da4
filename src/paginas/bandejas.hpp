#pragma once
// Tray icons a page adds beside the launcher's own: the handle's record is the
// core's, the icon on the panel is the backend's native object.
#include "paginas/menus.hpp"
#include "paginas/recursos.hpp"
#include "platform/resultado.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

// A backend's own object behind a page's handle.
class RecursoNativo {
public:
    virtual ~RecursoNativo() = default;
};

struct BandejaPagina {
    std::uint32_t rid = 0;
    std::string dueno;
    std::string id;
    std::optional<std::uint64_t> canal;     // where its clicks go
    std::unique_ptr<RecursoNativo> nativo;  // the icon on the panel: it goes with the handle
    std::shared_ptr<NodoMenu> menu;
};

// Tray ids are one name space for every window: an error when one has it.
Resultado<void> id_de_bandeja_libre(const TablaRecursos& tabla, const std::string& id);
// The icon of `label`'s page with that id, if there is one.
std::shared_ptr<BandejaPagina> bandeja_por_id(const TablaRecursos& tabla, const std::string& label,
                                              const std::string& id);
// {rid, id}
nlohmann::ordered_json descripcion(const BandejaPagina& b);
// What a click that did not open the menu sends: {type: "Click", button, id, rid}.
std::string mensaje_de_clic(const std::string& id, std::uint32_t rid, const char* boton);
// A menu or a submenu of `label`'s page: what a tray icon shows.
Resultado<std::shared_ptr<NodoMenu>> menu_de_bandeja(const TablaRecursos& tabla, const std::string& label,
                                                     std::uint64_t rid);

}  // namespace vantorel
