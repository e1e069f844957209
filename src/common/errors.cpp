#include "common/errors.h"

#include <new>

namespace kelmora {

EscapedError DescribeEscapedError(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const RuntimeError& e) {
    return {e.number(), e.detail()};
  } catch (const std::bad_alloc&) {
    return {0, "out of memory"};
  } catch (const std::exception& e) {
    return {0, e.what()};
  } catch (...) {
  }
  return {0, "unknown error"};
}

}  // namespace kelmora
