// The pages' path commands: lexical POSIX rules (ipc/rutas.hpp), and the
// folders a page may name, from the folders seam and the shell, given with
// "/" as the separator on every system so that those rules apply to them.
#include "config/config.hpp"
#include "ipc/registro_comandos.hpp"
#include "ipc/respuesta_comando.hpp"
#include "ipc/rutas.hpp"
#include "shell/app.hpp"
#include "shell/texto.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <map>

namespace vantorel::registro {
namespace {

using Ruta = Resultado<std::filesystem::path>;

// Passes a failed lookup through untouched, so callers can write lookup and suffix as one
// expression. `resto` has to be relative: with std::filesystem, an absolute right-hand side
// replaces the base.
Ruta bajo(Ruta base, const std::filesystem::path& resto) {
    if (!base) return base;
    return *base / resto;
}

// Maps a page's folder name, case-sensitively, to a real path. The names starting with "app" get
// the application identifier appended, so "appLog" is the local data folder plus
// "dev.quillora.tolvexar/logs", whereas "localData" is that folder bare. An unlisted name is an
// error, as is a failed lookup of the folder itself.
Ruta carpeta_con_nombre(const App& app, const std::string& nombre) {
    // Built on the first call and shared afterwards. These names need no suffix, so a new plain
    // user folder takes just one entry here.
    static const std::map<std::string, UserFolder, std::less<>> DEL_USUARIO{
        {"config", UserFolder::Config},      {"cache", UserFolder::Cache},         {"home", UserFolder::Home},
        {"temp", UserFolder::Temp},          {"desktop", UserFolder::Desktop},     {"document", UserFolder::Documents},
        {"download", UserFolder::Downloads}, {"picture", UserFolder::Pictures},    {"audio", UserFolder::Music},
        {"video", UserFolder::Videos},
    };
    const std::filesystem::path id{std::string(config::IDENTIFICADOR)};
    KnownFolders& carpetas = *app.plataforma().carpetas;
    if (nombre == "appData") return bajo(carpetas.roaming_app_data(), id);
    if (nombre == "appLocalData") return bajo(carpetas.local_app_data(), id);
    if (nombre == "appLog") return bajo(carpetas.local_app_data(), id / "logs");
    if (nombre == "appConfig") return bajo(carpetas.user_folder(UserFolder::Config), id);
    if (nombre == "appCache") return bajo(carpetas.user_folder(UserFolder::Cache), id);
    if (nombre == "data") return carpetas.roaming_app_data();
    if (nombre == "localData") return carpetas.local_app_data();
    // The one name answered by the shell instead of the folders seam.
    if (nombre == "resource") return app.shell().resource_dir();
    if (auto it = DEL_USUARIO.find(nombre); it != DEL_USUARIO.end()) return carpetas.user_folder(it->second);
    return fallo(fmt::format("No conozco la carpeta «{}».", nombre));
}

// These accessors return references into the request, valid while `p` lives. std::get throws if
// the variant holds another alternative, so a command using them must have had its arguments read
// into the matching type.
const std::string& ruta(const Pedido& p) { return std::get<UnaRuta>(p.argumentos).path; }
const std::vector<std::string>& rutas_de(const Pedido& p) { return std::get<VariasRutas>(p.argumentos).paths; }

}  // namespace

void ruta_unir(const App&, Pedido p, Respuesta r) { responder(r, arg::Json(rutas::unir(rutas_de(p)))); }

// Unlike joining, resolving can fail, so its result is checked before it is answered.
void ruta_resolver(const App&, Pedido p, Respuesta r) {
    auto resuelta = rutas::resolver(rutas_de(p));
    if (!resuelta) return responder(r, fallo(resuelta.error()));
    responder(r, arg::Json(*resuelta));
}

void ruta_normalizar(const App&, Pedido p, Respuesta r) { responder(r, arg::Json(rutas::normalizar(ruta(p)))); }

// Takes its own argument type because it needs the extension beside the path.
void ruta_nombre_base(const App&, Pedido p, Respuesta r) {
    const auto& n = std::get<NombreBase>(p.argumentos);
    responder(r, arg::Json(rutas::nombre_base(n.path, n.ext)));
}

void ruta_carpeta(const App&, Pedido p, Respuesta r) { responder(r, arg::Json(rutas::carpeta_de(ruta(p)))); }
void ruta_extension(const App&, Pedido p, Respuesta r) { responder(r, arg::Json(rutas::extension_de(ruta(p)))); }
void ruta_es_absoluta(const App&, Pedido p, Respuesta r) { responder(r, arg::Json(rutas::es_absoluta(ruta(p)))); }

// {directory: "appData"…, path?: relative path inside it}
void ruta_carpeta_con_nombre(const App& app, Pedido p, Respuesta r) {
    // The folder is looked up first, so an unknown name is reported before the inner path is used
    // at all.
    const auto& pedida = std::get<CarpetaPedida>(p.argumentos);
    auto base = carpeta_con_nombre(app, pedida.directory);
    if (!base) return responder(r, fallo(base.error()));
    // The base is turned into UTF-8 with "/" separators before joining, because the lexical rules
    // would not see another separator as one.
    std::string s = rutas::unir({texto::utf8_de_ruta_generica(*base), pedida.path});
    // Drops one trailing slash, so "/tmp/" is answered as "/tmp". The size test keeps the root "/"
    // from becoming an empty text.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    responder(r, arg::Json(s));
}

}  // namespace vantorel::registro
