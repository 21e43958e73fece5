// Quendal: the menu-bar application on the demo desk.

#include "Quendal/Shell/App.h"

int main(int argc, char** argv) { return shell::runApplication(argc, argv); }
