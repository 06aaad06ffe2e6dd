/*
 * Merges several lambdas into one callable overloaded on each of them, for std::visit.
 */
#pragma once

namespace vezezavor::behavior {

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace vezezavor::behavior
