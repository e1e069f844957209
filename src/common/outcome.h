#pragma once
// Whether a command or a step of one did its work or stopped (the reason has been shown,
// or there was none to show).

namespace kelmora {

enum class [[nodiscard]] Outcome{kDone, kStopped};

}  // namespace kelmora
