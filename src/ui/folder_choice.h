#pragma once
// The data folder chosen at start when Kelmora is started from the desktop's menu: the
// standard folder dialog, opened on the folder chosen last time.
#include <optional>
#include <string>

class QWidget;

namespace kelmora::ui {

// The switch the desktop entry passes instead of a folder.
inline constexpr const char* kChooseFolderSwitch = "--choose-folder";

// Asks for a folder (file system encoding, without a trailing "/"); nullopt when the
// dialog was cancelled. The choice is remembered for the next time.
std::optional<std::string> ChooseDataFolder(QWidget* parent = nullptr);

// The folder chosen last time ("" when none), and remembering one.
std::string LastDataFolder();
void RememberDataFolder(const std::string& folder);

}  // namespace kelmora::ui
