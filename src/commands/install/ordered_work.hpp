#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace brinmoor::install {

using IndexedTask = std::function<std::expected<void, std::string>(unsigned worker, std::size_t index)>;

// Runs `task` for every index from 0 to count - 1 on `workers` threads (the
// calling thread is worker 0), each taking the next index in order. No index
// above a failed one is started; the failure returned is the one with the
// lowest index, after every index below it has run: the outcome of running
// the tasks one after another, only sooner.
std::expected<void, std::string> run_in_index_order(std::size_t count, unsigned workers,
                                                    const IndexedTask& task);

}  // namespace brinmoor::install
