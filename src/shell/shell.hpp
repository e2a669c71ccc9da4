#pragma once
// Entry, setup, startup task, windows, tray and quit.
#include "platform/plataforma.hpp"
#include "shell/app.hpp"

#include <functional>
#include <string>

namespace vantorel {

// The whole body of the process entry. Never returns: the process ends with
// the exit status (0 after a quit, 101 on a fatal failure before the loop).
[[noreturn]] void run(const std::function<Plataforma()>& crear_plataforma);

// What the shell takes before anything else: the embedded splash page and the
// default window icon.
Resultado<void> construir_contexto(Shell& shell);

// Setup hook: logging, folders, managed state, tasks, tray.
Resultado<void> configurar(const App& app);

// Startup task: services, then the window set.
asio::awaitable<void> tarea_inicio(App app);

// Creates the window set in order; on the first failure answers its message.
Resultado<void> crear_ventanas(const App& app);
WindowOptions opciones_ventana(std::size_t fila);

// Reload policy of one window's page after its web process ended: prunes
// grants VENTANA_RECARGAS or more old (whole seconds) and grants one, recording
// `ahora`, while fewer than MAXIMO_RECARGAS remain. The first refusal gives
// the window up: it is refused from then on.
enum class Recarga { Conceder, Abandonar, YaAbandonada };
Recarga decidir_recarga(RecargasPagina& recargas, Instante ahora);
// After the web process of `etiqueta` ended: its page again, or the warning
// that gives the window up.
void recargar_pagina(const App& app, const std::string& etiqueta);

Resultado<void> construir_bandeja(const App& app);
void manejar_menu_bandeja(const App& app, const std::string& id);
bool manejar_evento_ventana(const App& app, const std::string& etiqueta, WindowEvent evento);
void segundo_inicio(const App& app);
asio::awaitable<void> secuencia_salida(App app);
// Starts a quit sequence and returns at once.
void empezar_salida(const App& app);
// A request from outside to end the program (a signal, by name): the first
// one starts the quit sequence, any during a quit is only logged.
void manejar_senal_cierre(const App& app, const std::string& senal);

}  // namespace vantorel
