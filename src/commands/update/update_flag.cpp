/*
 * Keeps one update flag for the whole process, created on first use.
 */
#include "commands/update/update_flag.hpp"

namespace brinmoor {

UpdateFlag& process_update_flag() {
  static UpdateFlag flag;
  return flag;
}

}  // namespace brinmoor
