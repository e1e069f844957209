/*
 * Keeps every message's Italian and English source text in UTF-8, built from the shared KMSG list
 * in messages.inc, and hands the texts out converted to Windows-1252. The conversion runs once, on
 * the first call to Text or ErrorDescription, into a function-local static. The source accessors
 * read the UTF-8 table directly. ErrorDescription maps a run-time error number to its message: 0
 * gives an empty text, and any number it does not list gives the unknown-error message.
 */
#include "common/messages.h"

#include <array>

#include "common/errors.h"
#include "common/text.h"

namespace kelmora {
namespace {

struct Source {
  const char* it;
  const char* en;
};

// One entry per KMSG line, in the same order as the Msg enumerators, so a Msg cast to size_t
// indexes it.
constexpr std::array<Source, static_cast<size_t>(Msg::kCount)> kSources = {{
#define KMSG(id, it, en) {it, en},
#include "common/messages.inc"
#undef KMSG
}};

struct Converted {
  std::array<std::string, static_cast<size_t>(Msg::kCount)> it, en;
  Converted() {
    for (size_t i = 0; i < kSources.size(); ++i) {
      it[i] = Utf8ToCp1252(kSources[i].it);
      en[i] = Utf8ToCp1252(kSources[i].en);
    }
  }
};

const Converted& Texts() {
  static const Converted c;
  return c;
}

}  // namespace

bool IsEnglish(std::string_view language) { return EqualText(Trim(language), "E"); }

const std::string& Text(Msg id, bool english) {
  size_t i = static_cast<size_t>(id);
  return english ? Texts().en[i] : Texts().it[i];
}

std::string_view ItalianSource(Msg id) { return kSources[static_cast<size_t>(id)].it; }
std::string_view EnglishSource(Msg id) { return kSources[static_cast<size_t>(id)].en; }

std::string ErrorDescription(int number, bool english) {
  Msg m;
  switch (number) {
    case err::kOverflow: m = Msg::ErrOverflow; break;
    case err::kBadFileNameOrNumber: m = Msg::ErrBadFileNameOrNumber; break;
    case err::kFileNotFound: m = Msg::ErrFileNotFound; break;
    case err::kDeviceIO: m = Msg::ErrDeviceIO; break;
    case err::kDiskFull: m = Msg::ErrDiskFull; break;
    case err::kInputPastEnd: m = Msg::ErrInputPastEnd; break;
    case err::kPermissionDenied: m = Msg::ErrPermissionDenied; break;
    case err::kPathFileAccess: m = Msg::ErrPathFileAccess; break;
    case err::kPathNotFound: m = Msg::ErrPathNotFound; break;
    case 0: return std::string();
    default: m = Msg::ErrUnknown; break;
  }
  return Text(m, english);
}

}  // namespace kelmora
