// Rewrites the installed manifest in a loop, alternating between two
// contents, until it is killed. Prints "ready" once the first write is done.

#include <cstdio>

#include "writer_loop_manifest.hpp"

int main() {
  const brinmoor::store::InstalledManifest generations[] = {brinmoor::testing::writer_loop_manifest(1),
                                                            brinmoor::testing::writer_loop_manifest(2)};
  for (unsigned round = 0;; ++round) {
    if (auto written = brinmoor::store::write_manifest(generations[round % 2]); !written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
    if (round == 0) {
      std::puts("ready");
      std::fflush(stdout);
    }
  }
}
