// The key and mouse remapping controller and its command list.
#include "Quendal/Shell/Wiring/SharedState.h"

#include <QApplication>
#include <QFileDialog>

#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Input/SystemActions.h"
#include "Quendal/Windows/WindowModel.h"

namespace shell {

using wiring::slot;

input::InputController& Shared::input() {
    auto& s = state();
    if (!s.input) {
        input::InputController::Services services;
        services.file = s.dataDir / "input.json";
        services.showWindow = [] { showWindow(std::nullopt, true); };
        // The Karabiner-Elements file is picked with a modal open panel.
        services.chooseFile = [](const std::filesystem::path& start, const std::string& message) -> std::optional<std::filesystem::path> {
            if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
            const QString path = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(message), QString::fromStdString(start.string()),
                                                              QStringLiteral("JSON files (*.json);;All files (*)"));
            if (path.isEmpty()) return std::nullopt;
            return std::filesystem::path(path.toStdString());
        };
        s.input = input::InputController::make(std::move(services));
        // "clipboard.open" opens the picker as its hot key does; "window.…" acts on the front
        // window through the window model. Both are looked up when they run.
        s.input->commands = input::commandList(
            s.input,
            [] {
                if (slot() && !slot()->quitting) clipboard().togglePicker();
            },
            [](windowcore::WindowAction action) {
                if (slot() && !slot()->quitting) static_cast<void>(windowModel().perform(action));
            });
    }
    return *s.input;
}

}  // namespace shell
