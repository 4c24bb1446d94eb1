// SPDX-License-Identifier: BSD-3-Clause
// Team::Run: a Share's pieces on the calling thread alone, or as rounds of the
// module's pool (core/pool.h). The thread count is in core/thread_count.cpp, the
// pool's life cycle and the out-of-memory release in core/kept_workers.cpp, the
// checks in core/team_checks.cpp.
#include "parallel.h"

#include "pool.h"
#include "team_checks.h"

namespace velkor {

void Team::Run(std::size_t pieces, parallel_detail::PieceFn fn, void* context) {
  using namespace parallel_detail;
  if (PARALLEL_CHECKS && std::this_thread::get_id() != owner_)
    CheckFailed("Share was called from another thread than the team's own");
  CheckNotNested(*call_, "a piece of a round started a round of its own");
  if (pool_ == nullptr || size_ <= 1) {
    for (std::size_t p = 0; p < pieces; ++p) {
      call_->CheckInterrupt();
      const InPiece in(*call_);
      fn(context, 0, p);
    }
    return;
  }
  for (std::size_t first = 0; first < pieces; first += kPieceLimit) {
    const std::size_t count = pieces - first < kPieceLimit ? pieces - first : kPieceLimit;
    if (first == 0) {
      pool_->Round(*call_, size_, count, fn, context);
    } else {
      // Pieces beyond the first kPieceLimit: the same function, numbered on.
      struct Offset {
        PieceFn fn;
        void* context;
        std::size_t first;
      } offset{fn, context, first};
      pool_->Round(
          *call_, size_, count,
          [](void* c, int32_t member, std::size_t p) {
            const Offset* o = static_cast<const Offset*>(c);
            o->fn(o->context, member, o->first + p);
          },
          &offset);
    }
  }
}
}  // namespace velkor
