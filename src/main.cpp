/*
 * Starts the shell on Linux with that platform's factory.
 */
#include "platform/linux/plataforma_linux.hpp"
#include "shell/shell.hpp"

int main() { vantorel::run(vantorel::linux_backend::crear_plataforma); }
