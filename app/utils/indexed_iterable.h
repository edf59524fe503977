#pragma once
// mapIndexed: maps every element of a sequence together with its running index (from 0).
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

template <typename Sequence, typename Fn>
auto mapIndexed(const Sequence& sequence, Fn&& fn) {
    using Element = decltype(*std::begin(sequence));
    using Result = std::decay_t<std::invoke_result_t<Fn, Element, int>>;
    std::vector<Result> out;
    int index = 0;
    for (const auto& element : sequence) out.push_back(fn(element, index++));
    return out;
}
